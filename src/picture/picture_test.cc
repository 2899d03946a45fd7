#include "picture/picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "picture/chart.h"
#include "picture/painter.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::ChunkTypes;
using testing::FakeLettering;
using testing::HeaderBytes;
using testing::ReadPng;
using testing::SamePixels;
using testing::WholeSurface;

namespace fs = std::filesystem;

constexpr Rgb kLoopColour{217, 119, 87};

const graph::NodeList kExampleNodes = {
    {1, {2, 3}}, {2, {3}}, {3, {1}}, {4, {1}}};
const std::vector<graph::Path> kExampleLoops = {{1, 2, 3, 1}, {2, 3, 1, 2}};
const std::string kExampleReport =
    "List of loops:\n"
    " \u2022 Loop (1, 2, 3, 1) is a cycle\n"
    " \u2022 Loop (2, 3, 1, 2) is a cycle\n";

class DrawPictureTest : public testing::TempDirTest {
 protected:
  std::optional<DrawError> Draw(const graph::NodeList& nodes,
                                const std::vector<graph::Path>& loops,
                                const std::string& report) {
    return DrawPicture(nodes, loops, report, lettering_, "graph.png");
  }

  // No glyphs: pixel checks see the shapes alone.
  FakeLettering lettering_{false};
};

TEST_F(DrawPictureTest, EmptyNodeListGivesBackgroundOnly) {
  ASSERT_EQ(Draw({}, {}, "List of loops:\n"), std::nullopt);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 800u);
  ASSERT_EQ(image->height, 940u);
  for (int y = 0; y < 940; ++y) {
    for (int x = 0; x < 800; ++x) {
      ASSERT_EQ(image->At(x, y), kBackground) << x << ", " << y;
    }
  }
}

TEST_F(DrawPictureTest, ExampleGraphPixels) {
  ASSERT_EQ(Draw(kExampleNodes, kExampleLoops, kExampleReport), std::nullopt);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->height, 900u + 40u * 3u);
  const struct {
    Pixel centre;
    Rgb disc;
    // A pixel just past the disc's border fringe, away from the links.
    Pixel outside;
  } nodes[] = {{{691, 400}, kLoopColour, {723, 400}},
               {{399, 108}, kLoopColour, {399, 76}},
               {{107, 400}, kLoopColour, {75, 400}},
               {{399, 692}, kLinkColour, {399, 724}}};
  for (const auto& node : nodes) {
    const auto [x, y] = node.centre;
    for (const auto& [px, py] :
         {node.centre, Pixel{x + 30, y}, Pixel{x - 30, y}, Pixel{x, y + 30},
          Pixel{x, y - 30}}) {
      EXPECT_EQ(image->At(px, py), node.disc) << px << ", " << py;
    }
    EXPECT_EQ(image->At(node.outside.x, node.outside.y), kBackground)
        << x << ", " << y;
  }
  // The link from node 4 to node 1, half way, and the loop link from node
  // 3 to node 1 over the plain one.
  EXPECT_EQ(image->At(545, 546), kLinkColour);
  EXPECT_EQ(image->At(399, 400), kLoopColour);
  EXPECT_EQ(image->At(250, 402), kLoopColour);
  EXPECT_EQ(image->At(5, 5), kBackground);
  EXPECT_EQ(image->At(400, 1000), kBackground);
}

// Records the surface calls into the same log as the lettering.
class RecordingSurface final : public Surface {
 public:
  explicit RecordingSurface(std::vector<std::string>& log) : log_(log) {}
  void Fill(Rgb) override { log_.push_back("fill"); }
  void Line(Pixel a, Pixel b, int width, Rgb colour) override {
    log_.push_back("line " + Name(a) + "-" + Name(b) + " " +
                   std::to_string(width) + Colour(colour));
  }
  std::optional<text::FontError> NodeElement(Pixel centre,
                                             std::string_view label,
                                             Rgb colour) override {
    log_.push_back("node " + std::string(label) + " " + Name(centre) +
                   Colour(colour));
    return std::nullopt;
  }
  std::optional<text::FontError> ReportLine(std::uint32_t index,
                                            std::string_view line) override {
    log_.push_back("report " + std::to_string(index) + " " + std::string(line));
    return std::nullopt;
  }

 private:
  static std::string Name(Pixel p) {
    return std::to_string(p.x) + "," + std::to_string(p.y);
  }
  static std::string Colour(Rgb c) {
    return c == kLinkColour ? "" : c == kLoopColour ? " loop" : " other";
  }
  std::vector<std::string>& log_;
};

TEST(PaintTest, FollowsThePaintersOrder) {
  // Node 4 twice (drawn twice, at the later slot), a self link, a
  // neighbour that is no node, a loop repeating a node.
  const graph::NodeList nodes = {{1, {2, 9}}, {4, {1}}, {2, {2, 1}}, {4, {}}};
  const std::vector<graph::Path> loops = {{2, 1, 1, 2}};
  const NodePixels positions = LayOutNodes(nodes);
  FakeLettering lettering(false);
  RecordingSurface surface(lettering.log);
  ASSERT_EQ(Paint(nodes, positions, loops, "head\nline\n", surface),
            std::nullopt);
  const std::vector<std::string> expected = {
      "fill",
      "line 691,400-107,400 4",
      "line 399,692-691,400 4",
      "line 107,400-691,400 4",
      "node 1 691,400",
      "node 4 399,692",
      "node 2 107,400",
      "node 4 399,692",
      "line 107,400-691,400 5 loop",
      "line 691,400-107,400 5 loop",
      "node 1 691,400 loop",
      "node 2 107,400 loop",
      "report 0 head",
      "report 1 line",
  };
  EXPECT_EQ(lettering.log, expected);
}

TEST_F(DrawPictureTest, FileErrorsAreDescribedWithTheSystemError) {
  for (const auto& c : testing::kUnwritablePictures) {
    SCOPED_TRACE(c.name);
    fs::remove_all("graph.png");
    c.prepare();
    const auto error = Draw(kExampleNodes, kExampleLoops, kExampleReport);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, DrawError::Kind::kDrawing);
    EXPECT_EQ(error->description,
              "BackendError(DrawingError(ImageError(IoError(" +
                  std::string(std::strerror(c.error_number)) + "))))");
  }
}

TEST_F(DrawPictureTest, FontFailureLeavesThePictureDrawnSoFar) {
  lettering_.FailAt({"1", "NoSuchFont(\"sans-serif\", \"bold\")", false});
  const auto error = Draw(kExampleNodes, kExampleLoops, kExampleReport);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, DrawError::Kind::kDrawing);
  EXPECT_EQ(error->description,
            "BackendError(FontError(NoSuchFont(\"sans-serif\", \"bold\")))");

  // Background, links and the first disc, nothing more.
  Raster expected(800, 1020);
  expected.Fill(kBackground);
  Mask stroke;
  const NodePixels positions = LayOutNodes(kExampleNodes);
  for (const graph::Node& node : kExampleNodes) {
    for (const std::uint64_t neighbor : node.neighbors) {
      LineMask(positions.at(node.id), positions.at(neighbor), 4, stroke);
      expected.Paint(stroke, 0, 0, kLinkColour);
    }
  }
  expected.Paint(DiscMask(30), 691, 400, kLinkColour);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_TRUE(SamePixels(*image, expected));
  EXPECT_EQ(image->At(691, 430), kLinkColour);
  EXPECT_EQ(image->At(399, 90), kBackground);
}

TEST_F(DrawPictureTest, GlyphFailureKeepsTheLinesGlyphsAndStopsThere) {
  FakeLettering lettering;
  lettering.FailAt({" \u2022 Loop (1, 2, 3, 1) is a cycle",
                    "GlyphError(NoSuchGlyph)", true});
  const auto error = DrawPicture(kExampleNodes, kExampleLoops, kExampleReport,
                                 lettering, "graph.png");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description,
            "BackendError(FontError(GlyphError(NoSuchGlyph)))");

  FakeLettering reference_lettering;
  WholeSurface whole(1020, reference_lettering);
  const NodePixels positions = LayOutNodes(kExampleNodes);
  ASSERT_EQ(
      Paint(kExampleNodes, positions, kExampleLoops,
            "List of loops:\n \u2022 Loop (1, 2, 3, 1) is a cycle\n", whole),
      std::nullopt);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_TRUE(SamePixels(*image, whole.raster()));
}

TEST_F(DrawPictureTest, LeavesAnExistingFileAloneUntilTheSave) {
  {
    std::ofstream old("graph.png");
    old << "old picture";
  }
  // Looks at the file while the drawing is under way.
  class Watcher final : public Lettering {
   public:
    std::optional<text::FontError> Check(std::string_view, text::FontStyle,
                                         int) override {
      checked_untouched.push_back(Untouched());
      return std::nullopt;
    }
    std::optional<text::FontError> Draw(std::string_view, text::FontStyle, int,
                                        int, text::GlyphSink&) override {
      drawn_untouched.push_back(Untouched());
      return std::nullopt;
    }
    static bool Untouched() {
      std::ifstream in("graph.png");
      const std::string content((std::istreambuf_iterator<char>(in)), {});
      return content == "old picture";
    }
    std::vector<bool> checked_untouched;
    std::vector<bool> drawn_untouched;
  } watcher;
  ASSERT_EQ(DrawPicture(kExampleNodes, kExampleLoops, kExampleReport, watcher,
                        "graph.png"),
            std::nullopt);
  // Every text is checked while the painter draws, before the save; the
  // report lines are drawn into the rows as the save writes them.
  EXPECT_EQ(watcher.checked_untouched, std::vector<bool>(13, true));
  ASSERT_GE(watcher.drawn_untouched.size(), 3u);
  EXPECT_FALSE(watcher.drawn_untouched.back());
  EXPECT_TRUE(ReadPng("graph.png"));
}

TEST_F(DrawPictureTest, WritesOnlyTheCriticalChunks) {
  FakeLettering lettering;
  ASSERT_EQ(DrawPicture(kExampleNodes, kExampleLoops, kExampleReport, lettering,
                        "graph.png"),
            std::nullopt);
  const auto chunks = ChunkTypes("graph.png");
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i], "IDAT") << "chunk " << i;
  }
  // 800 x 1020, depth 8, truecolour, deflate, filter 0, no interlace.
  EXPECT_EQ(
      HeaderBytes("graph.png"),
      (std::vector<std::uint8_t>{0, 0, 3, 32, 0, 0, 3, 252, 8, 2, 0, 0, 0}));
  if (std::system("command -v pngcheck > /dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system("pngcheck -q graph.png > pngcheck.out 2>&1"), 0)
        << std::ifstream("pngcheck.out").rdbuf();
  } else {
    GTEST_LOG_(INFO) << "pngcheck not on PATH; its check was skipped";
  }
}

TEST_F(DrawPictureTest, TooTallReportStopsBeforeAnythingIsDrawn) {
  // 107 374 160 lines make the height 4 294 967 300, past 32 bits.
  const std::string report(107374160, '\n');
  const auto error = Draw(kExampleNodes, kExampleLoops, report);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, DrawError::Kind::kTooTall);
  EXPECT_FALSE(fs::exists("graph.png"));
  EXPECT_TRUE(lettering_.log.empty());
}

TEST(GetColorTest, EveryLoopGetsTheLoopColour) {
  const std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0}, {0, 5}, {1, 0}, {1, 1}, {7, 3}, {kMax, 1}, {kMax, kMax}, {2, 9},
  };
  for (const auto& [max_index, current_index] : cases) {
    EXPECT_EQ(get_color(max_index, current_index), kLoopColour)
        << max_index << ", " << current_index;
  }
}

// The blend behind get_color, between stops that differ: the loop colour
// alone cannot tell a blend from a constant.
TEST(GetColorTest, BlendsBetweenItsStopsByTheLoopsIndex) {
  const struct {
    Rgb low, high;
    std::uint32_t max_index, current_index;
    Rgb expected;
  } cases[] = {
      // The last index reaches the upper stop; no last index keeps the lower.
      {{0, 0, 0}, {255, 255, 255}, 4, 4, {255, 255, 255}},
      {{0, 0, 0}, {255, 255, 255}, 0, 7, {0, 0, 0}},
      // Halfway rounds half away from zero: 127.5 to 128, 63.5 to 64.
      {{0, 0, 0}, {255, 127, 1}, 2, 1, {128, 64, 1}},
      {{10, 20, 30}, {20, 0, 255}, 4, 1, {13, 15, 86}},
      // An index past the last overshoots and is clamped to a byte.
      {{200, 100, 0}, {100, 200, 255}, 1, 3, {0, 255, 255}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BlendColour(c.low, c.high, c.max_index, c.current_index),
              c.expected)
        << c.max_index << ", " << c.current_index;
  }
}

}  // namespace
}  // namespace picture
