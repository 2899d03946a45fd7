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

// Wide links new to the record, piled over the rows 300 to 359 and those
// beside them.
void AddNewWideLinks(Record& record) {
  for (int k = 0; k < 60; ++k) {
    record.AddLink({0, 300 + k}, {799, 300 + k}, Record::kMostWidth, kColour);
  }
}

// The same two short links again and again, under two discs.
void AddShortLinksUnderDiscs(Record& record) {
  for (int k = 0; k < 8000; ++k) {
    record.AddLink({300 + k % 2, 330}, {340, 330}, kLoopLinkWidth, kColour);
  }
  const Record::Label label = record.AddLabel({});
  record.AddElement({310, 330}, kColour, label);
  record.AddElement({330, 330}, kColour, label);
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
      {"many new wide links", AddNewWideLinks, true},
      {"two wide links again and again",
       [](Record& record) {
         for (int k = 0; k < 3000; ++k) {
           record.AddLink({0, 330 + k % 2}, {799, 330 + k % 2},
                          Record::kMostWidth, kColour);
         }
       },
       false},
      {"short links under discs", AddShortLinksUnderDiscs, true},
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

// Left to itself, the culler marks the rows of a link kept where new links
// pile up over it, and not where it culls for short links under their
// discs; forced, it marks them in both. The first link crosses the rows
// the others cover.
TEST(CullerTest, MarksLinkRowsByDefaultWhereNewLinksPileUp) {
  const struct {
    const char* name;
    std::function<void(Record&)> add;
    bool marked;
  } cases[] = {
      {"many new wide links", AddNewWideLinks, true},
      {"short links under discs", AddShortLinksUnderDiscs, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const CullMode mode : {CullMode::kOn, CullMode::kAuto}) {
      Record record;
      record.AddLink({100, 100}, {700, 700}, kLinkWidth, kColour);
      c.add(record);
      Culler culler;
      culler.Cull(mode, kRows, record);
      ASSERT_FALSE(record.IsElement(0));
      ASSERT_TRUE(record.LinkAt(0).a == (Pixel{100, 100}));
      std::size_t at = 0;
      EXPECT_EQ(!culler.covered().Of(0, at).empty(),
                mode == CullMode::kOn || c.marked);
    }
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

// A link as the tests below record one, in a colour of its own so that a
// row left out wrongly shows even over links.
struct Drawn {
  Pixel a;
  Pixel b;
  int width;
};

// `links` in turn, each in a colour of its index, then `elements`.
void RecordLinks(const std::vector<Drawn>& links,
                 const std::vector<Placed>& elements, FakeLettering& lettering,
                 Record& record) {
  for (std::size_t k = 0; k < links.size(); ++k) {
    const auto shade = static_cast<std::uint8_t>(40 + 7 * k % 200);
    record.AddLink(links[k].a, links[k].b, links[k].width,
                   {shade, static_cast<std::uint8_t>(255 - shade), 90});
  }
  RecordScene({}, elements, lettering, record);
}

// Whether the culler left some rows of a kept link out.
bool LeavesOutLinkRows(const Record& record, const CoveredSpans& covered) {
  std::size_t at = 0;
  for (std::size_t shape = 0; shape < record.size(); ++shape) {
    if (!record.IsElement(shape) && !record.IsRunBoundary(shape) &&
        !covered.Of(shape, at).empty()) {
      return true;
    }
  }
  return false;
}

// Crowds of links, culled row by row against drawn whole, whole and in
// bands that cut the strokes: a row left out that later solid pixels do not
// cover shows as a pixel that differs. Each crowd has links kept that
// later shapes cover only some rows of.
TEST_P(SpanCullTest, LeavesOutOnlyLinkRowsThatLaterShapesPaintOver) {
  const struct {
    const char* name;
    std::vector<Drawn> links;
    std::vector<Placed> elements;
  } crowds[] = {
      {"links over links",
       {{{100, 100}, {700, 600}, kLinkWidth},
        {{120, 600}, {680, 110}, kLoopLinkWidth},
        {{400, 90}, {410, 700}, kLinkWidth},
        {{90, 350}, {720, 352}, kLinkWidth},
        {{300, 100}, {500, 700}, kLoopLinkWidth},
        {{50, 400}, {750, 405}, 40},
        {{380, 50}, {420, 750}, 30},
        {{100, 120}, {700, 580}, 12},
        {{200, 200}, {600, 200}, Record::kMostWidth}},
       {}},
      {"links under discs",
       {{{200, 300}, {260, 300}, kLoopLinkWidth},
        {{200, 300}, {230, 352}, kLinkWidth},
        {{200, 300}, {600, 500}, kLinkWidth},
        {{260, 300}, {600, 500}, kLoopLinkWidth},
        {{230, 352}, {600, 500}, kLinkWidth},
        {{600, 500}, {640, 470}, kLoopLinkWidth}},
       {{{200, 300}, "1"},
        {{260, 300}, "22"},
        {{230, 352}, "3"},
        {{600, 500}, "456"},
        {{640, 470}, "5"},
        {{400, 400}, "7"},
        {{420, 412}, "8"}}},
      {"off the raster's edges",
       {{{0, 0}, {799, 0}, 60},
        {{0, 5}, {799, 9}, kLinkWidth},
        {{3, 0}, {3, kRows - 1}, kLoopLinkWidth},
        {{0, 0}, {0, kRows - 1}, 50},
        {{799, kRows - 1}, {0, kRows - 1}, 70},
        {{10, kRows - 3}, {790, kRows - 5}, kLoopLinkWidth},
        {{799, 0}, {799, kRows - 1}, 9},
        {{796, 10}, {797, kRows - 10}, kLinkWidth}},
       {{{1, 1}, "1"}, {{798, kRows - 2}, "2"}}},
  };
  // Bands of 37 rows cut the strokes in every place against their rows.
  constexpr int kBand = 37;
  for (const auto& crowd : crowds) {
    SCOPED_TRACE(crowd.name);
    FakeLettering lettering;
    Record whole;
    RecordLinks(crowd.links, crowd.elements, lettering, whole);
    Raster whole_rows(kCanvasWidth, kRows);
    Render(whole, whole_rows, Replay::kOff);
    for (const std::size_t two_passes_from :
         {std::size_t{1} << 30, std::size_t{0}}) {
      SCOPED_TRACE(two_passes_from == 0 ? "two passes" : "one pass");
      Record culled;
      RecordLinks(crowd.links, crowd.elements, lettering, culled);
      Culler culler(two_passes_from);
      culler.Cull(CullMode::kOn, kRows, culled);
      ASSERT_TRUE(LeavesOutLinkRows(culled, culler.covered()))
          << "no row left out";
      Raster culled_rows(kCanvasWidth, kRows);
      Render(culled, culled_rows, Replay::kOff, culler.covered());
      EXPECT_TRUE(SameRows(culled_rows, whole_rows));
      for (int first = 0; first < kRows; first += kBand) {
        SCOPED_TRACE("band from row " + std::to_string(first));
        Raster band(kCanvasWidth, std::min(kBand, kRows - first), first);
        Render(culled, band, Replay::kOff, culler.covered());
        for (int y = first; y < band.end_row(); ++y) {
          ASSERT_TRUE(std::ranges::equal(band.Row(y), whole_rows.Row(y)))
              << "row " << y;
        }
      }
    }
  }
}

// The rows the culler marks are the ones the renderer leaves out, on every
// target: a link under a wide band keeps the rows beside the band, and
// drawn alone with its verdict shows nothing in the band's rows but the
// same pixels as drawn whole everywhere else.
TEST_P(SpanCullTest, RendererLeavesOutTheRowsMarked) {
  const Drawn link{{100, 100}, {700, 500}, kLoopLinkWidth};
  Record culled;
  FakeLettering lettering;
  RecordLinks({link, {{0, 300}, {799, 300}, 60}}, {}, lettering, culled);
  Culler culler;
  culler.Cull(CullMode::kOn, kRows, culled);
  ASSERT_EQ(culled.size(), 2U);
  Record alone;
  RecordLinks({link}, {}, lettering, alone);
  Raster whole(kCanvasWidth, kRows);
  Render(alone, whole, Replay::kOff);
  Raster rows_left_out(kCanvasWidth, kRows);
  Render(alone, rows_left_out, Replay::kOff, culler.covered());
  const Raster background(kCanvasWidth, kRows);
  int left_out = 0;
  for (int y = 0; y < kRows; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    if (std::ranges::equal(rows_left_out.Row(y), whole.Row(y))) continue;
    EXPECT_TRUE(std::ranges::equal(rows_left_out.Row(y), background.Row(y)));
    // The band's solid rows are 271 to 329, and the link's rows there reach
    // its edges only in the middle ones.
    EXPECT_GT(y, 270);
    EXPECT_LT(y, 330);
    ++left_out;
  }
  EXPECT_GT(left_out, 40);
}

}  // namespace
}  // namespace picture
