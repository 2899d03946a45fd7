#include "picture/culler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "picture/record.h"
#include "picture/recorder.h"
#include "picture/renderer.h"
#include "picture/style.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::FakeLettering;

constexpr int kRows = kGraphRows;
constexpr Rgb kColour{72, 72, 68};

// Whether the first shape, a thin link under the others, is still there
// after culling the record that `add` fills.
bool KeepsTheFirstLink(CullMode mode, const std::function<void(Record&)>& add) {
  Record record;
  record.AddLink({300, 330}, {340, 330}, kLinkWidth, kColour);
  add(record);
  Culler culler;
  culler.Cull(mode, kRows, record);
  return !record.IsElement(0) && !record.IsRunBoundary(0);
}

// A graph of `nodes` nodes on a circle, each linked to three others, drawn
// whole and then walked `steps` steps, every step drawing its link and the
// node it reaches again, as loops over the graph draw them; two discs over
// the first link close it.
void AddWalk(int nodes, int steps, Record& record) {
  const Record::Label label = record.AddLabel({});
  const auto centre = [nodes](int node) {
    const double angle = 2 * std::numbers::pi * node / nodes;
    return Pixel{400 + static_cast<int>(std::lround(360 * std::cos(angle))),
                 400 + static_cast<int>(std::lround(360 * std::sin(angle)))};
  };
  const auto next = [nodes](int node, int link) {
    return (node * (7 + 6 * link) + 1 + 11 * link) % nodes;
  };
  for (int node = 0; node < nodes; ++node) {
    for (int link = 0; link < 3; ++link) {
      record.AddLink(centre(node), centre(next(node, link)), kLinkWidth,
                     kColour);
    }
  }
  for (int node = 0; node < nodes; ++node) {
    record.AddElement(centre(node), kColour, label);
  }
  // A fixed linear congruential walk: the same record every run.
  std::uint32_t state = 12345;
  int node = 0;
  for (int step = 0; step < steps; ++step) {
    state = state * 1664525 + 1013904223;
    const int to = next(node, static_cast<int>(state >> 16) % 3);
    record.AddLink(centre(node), centre(to), kLoopLinkWidth, kColour);
    record.AddElement(centre(to), kColour, label);
    node = to;
  }
  record.AddElement({310, 330}, kColour, label);
  record.AddElement({330, 330}, kColour, label);
}

// Left to itself, the culler runs where links new to the record pile up,
// short links lie under their discs, or long walks over a small graph draw
// its nodes again and again, and not where the same few links come again
// and again or a walk is short beside its graph: in each case it would
// find the first link hidden when forced.
TEST(CullerTest, CullsByDefaultWhereLinksCanHide) {
  const struct {
    const char* name;
    std::function<void(Record&)> add;
    bool culled;
  } cases[] = {
      {"many new wide links",
       [](Record& record) {
         for (int k = 0; k < 60; ++k) {
           record.AddLink({0, 300 + k}, {799, 300 + k}, Record::kMostWidth,
                          kColour);
         }
       },
       true},
      {"two wide links again and again",
       [](Record& record) {
         for (int k = 0; k < 3000; ++k) {
           record.AddLink({0, 330 + k % 2}, {799, 330 + k % 2},
                          Record::kMostWidth, kColour);
         }
       },
       false},
      {"short links under discs",
       [](Record& record) {
         for (int k = 0; k < 8000; ++k) {
           record.AddLink({300 + k % 2, 330}, {340, 330}, kLoopLinkWidth,
                          kColour);
         }
         const Record::Label label = record.AddLabel({});
         record.AddElement({310, 330}, kColour, label);
         record.AddElement({330, 330}, kColour, label);
       },
       true},
      {"a long walk over a small graph",
       [](Record& record) { AddWalk(300, 18000, record); }, true},
      {"a short walk over a larger graph",
       [](Record& record) { AddWalk(1000, 400, record); }, false},
      {"a short walk over a small graph",
       [](Record& record) { AddWalk(300, 1600, record); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(KeepsTheFirstLink(CullMode::kOn, c.add));
    EXPECT_EQ(KeepsTheFirstLink(CullMode::kAuto, c.add), !c.culled);
  }
}

// A node element as the painter records one: its disc, then its label.
struct Placed {
  Pixel centre;
  std::string label;
  Rgb colour = kColour;
};

// `elements` recorded in order, after `links` (ends, width), labels set by
// `lettering`, which must outlive the record.
void RecordScene(const std::vector<std::pair<Pixel, Pixel>>& links,
                 const std::vector<Placed>& elements, FakeLettering& lettering,
                 Record& record) {
  for (const auto& [a, b] : links) {
    record.AddLink(a, b, kLoopLinkWidth, kColour);
  }
  for (const Placed& element : elements) {
    std::vector<Glyph> squares;
    GlyphList sink(nullptr, squares);
    ASSERT_EQ(lettering.LayOut(element.label, text::FontStyle::kBold,
                               kLabelSize, 700, sink),
              std::nullopt);
    record.AddElement(element.centre, element.colour, record.AddLabel(squares));
  }
}

bool SameRows(const Raster& a, const Raster& b) {
  for (int y = 0; y < a.rows(); ++y) {
    if (!std::ranges::equal(a.Row(y), b.Row(y))) return false;
  }
  return true;
}

// Each test runs on one Highway target, named in the test's name.
using SpanCullTest = testing::TargetTest;

INSTANTIATE_TEST_SUITE_P(Targets, SpanCullTest,
                         ::testing::ValuesIn(testing::CompiledTargets()),
                         testing::TargetName);

// Crowds of elements, culled span by span against drawn whole: a span left
// out that a later shape does not paint over shows as a pixel that differs.
// Each crowd has elements that only their rims or labels keep in sight, so
// that some spans are left out and others drawn.
TEST_P(SpanCullTest, LeavesOutOnlySpansThatLaterShapesPaintOver) {
  const Rgb loop{217, 119, 87};
  const struct {
    const char* name;
    std::vector<std::pair<Pixel, Pixel>> links;
    std::vector<Placed> elements;
  } crowds[] = {
      {"discs at one centre",
       {},
       {{{200, 200}, "1"},
        {{200, 200}, "2"},
        {{200, 200}, "12", loop},
        {{200, 200}, "3"}}},
      {"discs a pixel apart",
       {},
       {{{300, 300}, "41"},
        {{301, 300}, "42"},
        {{301, 301}, "43"},
        {{302, 301}, "44"},
        {{300, 302}, "45", loop},
        {{303, 303}, "46"}}},
      {"labels over later discs",
       {{{80, 400}, {400, 420}}},
       {{{100, 400}, "123456"},
        {{140, 405}, "7"},
        {{180, 410}, "88"},
        {{130, 398}, "9"},
        {{170, 402}, "10", loop}}},
      {"off the raster's edges",
       {},
       {{{2, 3}, "1"},
        {{1, 2}, "777"},
        {{798, kRows - 2}, "5"},
        {{797, kRows - 1}, "6"},
        {{799, 400}, "88"},
        {{798, 401}, "8"}}},
  };
  for (const auto& crowd : crowds) {
    SCOPED_TRACE(crowd.name);
    FakeLettering lettering;
    Record whole;
    RecordScene(crowd.links, crowd.elements, lettering, whole);
    // Spans marked in the pass that hides shapes, or in a second one.
    for (const std::size_t two_passes_from :
         {std::size_t{1} << 30, std::size_t{0}}) {
      SCOPED_TRACE(two_passes_from == 0 ? "two passes" : "one pass");
      Record culled;
      RecordScene(crowd.links, crowd.elements, lettering, culled);
      Culler culler(two_passes_from);
      culler.Cull(CullMode::kOn, kRows, culled);
      ASSERT_FALSE(culler.covered().empty()) << "no span left out";
      for (const Replay replay : {Replay::kOff, Replay::kAuto}) {
        Raster culled_rows(kCanvasWidth, kRows);
        Raster whole_rows(kCanvasWidth, kRows);
        Render(culled, culled_rows, replay, culler.covered());
        Render(whole, whole_rows, replay);
        EXPECT_TRUE(SameRows(culled_rows, whole_rows));
      }
    }
  }
}

}  // namespace
}  // namespace picture
