#include "picture/painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/chart.h"
#include "picture/surface.h"

namespace picture {
namespace {

TEST(CountLinesTest, CutsAtLineFeedsWithoutATrailingEmptyLine) {
  const struct {
    const char* text;
    std::uint64_t lines;
  } cases[] = {
      {"", 0},      {"List of loops:\n", 1}, {"a", 1},
      {"a\nb", 2},  {"a\nb\n", 2},           {"\n", 1},
      {"a\n\n", 2}, {"\n\n\n", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountLines(c.text), c.lines) << '"' << c.text << '"';
  }
}

// The lines the report is drawn as, which CountLines counts.
TEST(ReportLinesTest, CutsAtLineFeedsWithoutATrailingEmptyLine) {
  const struct {
    const char* text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"List of loops:\n", {"List of loops:"}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"\n\nc", {"", "", "c"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> lines;
    ReportLines cut(c.text);
    // Only nullopt ends the loop. An empty line is still a value, so "\n" yields one line, "".
    while (const std::optional<std::string_view> line = cut.Next()) {
      lines.push_back(*line);
    }
    EXPECT_EQ(lines, c.lines) << '"' << c.text << '"';
    EXPECT_EQ(CountLines(c.text), c.lines.size()) << '"' << c.text << '"';
  }
}

TEST(CanvasHeightTest, GrowsByALineHeightPerReportLine) {
  // The report has one heading line plus one line per loop.
  EXPECT_EQ(CanvasHeight(1 + 0), 940u);
  EXPECT_EQ(CanvasHeight(1 + 1), 980u);
  EXPECT_EQ(CanvasHeight(1 + 3), 1060u);
  EXPECT_EQ(CanvasHeight(0), 900u);
}

TEST(CanvasHeightTest, RefusesHeightsBeyondThirtyTwoBits) {
  // 900 + 40 * 107374159 is 35 below the largest 32-bit value, so one more line no longer fits.
  EXPECT_EQ(CanvasHeight(107374159), 4294967260u);
  EXPECT_EQ(CanvasHeight(107374160), std::nullopt);
  EXPECT_EQ(CanvasHeight(std::uint64_t{1} << 32), std::nullopt);
  // Wrapping 64-bit arithmetic would turn this count into a height of 860, so the limit has to
  // hold before the multiplication.
  EXPECT_EQ(CanvasHeight(std::numeric_limits<std::uint64_t>::max()),
            std::nullopt);
}

// One call of the painter on a graph surface.
struct Call {
  Pixel a;
  Pixel b;        // a link's other end
  int width = 0;  // 0 for a node element
  Rgb colour;
  std::string label;

  friend bool operator==(const Call&, const Call&) = default;
};

class CallLog final : public GraphSurface {
 public:
  void Fill(Rgb /*colour*/) override { calls.clear(); }
  void Line(Pixel a, Pixel b, int width, Rgb colour) override {
    calls.push_back({a, b, width, colour, {}});
  }
  std::optional<text::FontError> NodeElement(Pixel centre,
                                             std::string_view label,
                                             Rgb disc_colour) override {
    calls.push_back({centre, {}, 0, disc_colour, std::string(label)});
    return std::nullopt;
  }
  std::vector<Call> calls;
};

// The painter's order for `nodes`, walked from a list of its own.
std::vector<Call> ExpectedCalls(const graph::NodeList& nodes,
                                const std::vector<graph::Path>& loops) {
  const NodePixels at = LayOutNodes(nodes);
  std::vector<Call> calls;
  const auto line = [&](std::uint64_t from, std::uint64_t to, int width,
                        Rgb colour) {
    if (at.Find(from) && at.Find(to) && *at.Find(from) != *at.Find(to)) {
      calls.push_back({*at.Find(from), *at.Find(to), width, colour, {}});
    }
  };
  const auto element = [&](const graph::Node& node, Rgb colour) {
    calls.push_back(
        {*at.Find(node.id), {}, 0, colour, std::to_string(node.id)});
  };
  for (const graph::Node& node : nodes) {
    for (const std::uint64_t neighbor : node.neighbors) {
      line(node.id, neighbor, kLinkWidth, kLinkColour);
    }
  }
  for (const graph::Node& node : nodes) element(node, kLinkColour);
  for (std::size_t i = 0; i < loops.size(); ++i) {
    const Rgb colour = get_color(static_cast<std::uint32_t>(loops.size() - 1),
                                 static_cast<std::uint32_t>(i));
    const graph::Path& loop = loops[i];
    for (std::size_t k = 0; k + 1 < loop.size(); ++k) {
      line(loop[k], loop[k + 1], kLoopLinkWidth, colour);
    }
    for (const graph::Node& node : nodes) {
      if (std::find(loop.begin(), loop.end(), node.id) != loop.end()) {
        element(node, colour);
      }
    }
  }
  return calls;
}

// The painter gives the list's memory back as it goes, a mebibyte of
// neighbours or of nodes at a time: a graph of more than that must still
// draw every link and label as the whole list gives them, and its loops,
// drawn after the list went, every node element of theirs in list order.
TEST(PaintGraphTest, ConsumesTheListWithoutReadingWhatItGaveBack) {
  // 16 bytes a node and 8 a neighbour: both pass a mebibyte.
  constexpr std::uint64_t kNodes = 70000;
  graph::NodeList nodes;
  for (std::uint64_t id = 1; id <= kNodes; ++id) {
    nodes.push_back({id, {id * 7 % kNodes + 1, id * 13 % kNodes + 1, id}});
  }
  // Listed twice: drawn twice, at the later place.
  nodes.push_back({2, {1}});
  const struct {
    const char* name;
    std::vector<graph::Path> loops;
  } cases[] = {
      {"no loops", {}},
      {"loops over the first and the last nodes",
       {{1, 2, 3, 1}, {kNodes, 1, kNodes - 1, kNodes}}},
      {"a loop of ids that no node has", {{kNodes + 1, kNodes + 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Call> expected = ExpectedCalls(nodes, c.loops);
    CallLog log;
    const NodePixels at = LayOutNodes(nodes);
    ASSERT_EQ(PaintGraph(nodes, at, c.loops, log), std::nullopt);
    ASSERT_EQ(log.calls.size(), expected.size());
    const auto differs =
        std::mismatch(log.calls.begin(), log.calls.end(), expected.begin());
    EXPECT_EQ(differs.first, log.calls.end())
        << "call " << differs.first - log.calls.begin() << " differs";
  }
}

}  // namespace
}  // namespace picture
