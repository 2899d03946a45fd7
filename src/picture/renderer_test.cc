#include "picture/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "picture/culler.h"
#include "picture/recorder.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::FakeLettering;

// A loop drawn again and again over nodes close enough for their discs to
// cover its links, as on a ring of many nodes: the links under later discs
// are culled, and the runs of node elements between them must still reach
// the cache apart, to be found repeated and drawn from one stamp. Culled or
// not, the pixels are the same.
TEST(RenderTest, CulledLoopsStillReplayTheirRunsOfNodeElements) {
  FakeLettering lettering;
  const std::vector<Pixel> nodes = {{100, 100}, {110, 100}, {120, 104}};
  const char* labels[] = {"1", "2", "3"};
  GlyphRunsCache runs;
  const auto record_loops = [&](Record& record) {
    for (int loop = 0; loop < 40; ++loop) {
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        record.AddLink(nodes[k], nodes[(k + 1) % nodes.size()], kLoopLinkWidth,
                       Rgb{217, 119, 87});
      }
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        std::vector<Glyph> squares;
        GlyphList sink(&runs, squares);
        ASSERT_EQ(lettering.LayOut(labels[k], text::FontStyle::kBold,
                                   kLabelSize, 700, sink),
                  std::nullopt);
        record.AddElement(nodes[k], Rgb{217, 119, 87}, squares);
      }
    }
  };
  Record record;
  Record plain;
  record_loops(record);
  record_loops(plain);
  Raster culled_rows(kCanvasWidth, kGraphRows);
  Raster plain_rows(kCanvasWidth, kGraphRows);
  Culler culler;
  culler.Cull(CullMode::kOn, kGraphRows, record);
  ASSERT_LT(record.size(), plain.size()) << "no link was culled";
  DrawCache cache;
  Render(record, cache, culled_rows);
  EXPECT_GT(cache.sequences_replayed(), 0u);
  DrawCache plain_cache;
  Render(plain, plain_cache, plain_rows);
  for (int y = 0; y < kGraphRows; ++y) {
    ASSERT_TRUE(std::ranges::equal(culled_rows.Row(y), plain_rows.Row(y)))
        << "row " << y;
  }
}

}  // namespace
}  // namespace picture
