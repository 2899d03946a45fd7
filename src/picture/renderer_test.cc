#include "picture/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "picture/culler.h"
#include "picture/recorder.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::FakeLettering;

// Loops of `nodes` recorded `loops` times, as the painter records them:
// the loop's links, then its node elements, their labels set by
// `lettering`, which must outlive the record.
void RecordLoops(const std::vector<Pixel>& nodes, int loops,
                 FakeLettering& lettering, Record& record) {
  for (int loop = 0; loop < loops; ++loop) {
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      record.AddLink(nodes[k], nodes[(k + 1) % nodes.size()], kLoopLinkWidth,
                     Rgb{217, 119, 87});
    }
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      std::vector<Glyph> squares;
      GlyphList sink(nullptr, squares);
      ASSERT_EQ(lettering.LayOut(std::to_string(k + 1), text::FontStyle::kBold,
                                 kLabelSize, 700, sink),
                std::nullopt);
      record.AddElement(nodes[k], Rgb{217, 119, 87}, record.AddLabel(squares));
    }
  }
}

bool SameRows(const Raster& a, const Raster& b) {
  for (int y = 0; y < a.rows(); ++y) {
    if (!std::ranges::equal(a.Row(y), b.Row(y))) return false;
  }
  return true;
}

// A loop drawn again and again over nodes close enough for their discs to
// cover its links, as on a ring of many nodes: the runs of node elements
// between the links that culling leaves out must still be told apart, to
// be found repeated and replayed; nodes far apart are drawn, since their
// stamp would cost as much as drawing them. Each copy of an element but
// the last lies under the next copy's solid pixels, so the culler leaves
// out spans of it, which a copy drawn the plain way skips and a stamp
// holds. Culled or not, replayed or not, the pixels are the same.
TEST(RenderTest, ReplaysTheRunsOfLoopsWhoseNodesOverlap) {
  const struct {
    const char* name;
    std::vector<Pixel> nodes;
    bool replays;
  } cases[] = {
      {"close", {{100, 100}, {110, 100}, {120, 104}}, true},
      {"apart", {{100, 100}, {400, 300}, {700, 600}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLettering lettering;
    Record culled;
    Record plain;
    RecordLoops(c.nodes, 40, lettering, culled);
    RecordLoops(c.nodes, 40, lettering, plain);
    Culler culler;
    culler.Cull(CullMode::kOn, kGraphRows, culled);
    if (c.replays) {
      ASSERT_LT(culled.size(), plain.size()) << "nothing culled";
    }
    ASSERT_FALSE(culler.covered().empty()) << "no span left out";
    Raster replayed_rows(kCanvasWidth, kGraphRows);
    Raster plain_rows(kCanvasWidth, kGraphRows);
    const std::size_t replayed =
        Render(culled, replayed_rows, Replay::kAuto, culler.covered());
    EXPECT_EQ(replayed > 0, c.replays) << replayed << " runs replayed";
    EXPECT_EQ(Render(plain, plain_rows, Replay::kOff), 0u);
    EXPECT_TRUE(SameRows(replayed_rows, plain_rows));
  }
}

}  // namespace
}  // namespace picture
