#include "picture/stamp.h"

#include <gtest/gtest.h>

#include <vector>

#include "picture/test_support.h"

namespace picture {
namespace {

using testing::PixelAt;
using testing::PutPixel;

class StampTest : public testing::TempDirTest {};

// Pixels that all differ a little, so that every blend shows.
void Pattern(Raster& raster) {
  for (int y = raster.first_row(); y < raster.end_row(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      PutPixel(raster, x, y,
               Rgb{static_cast<std::uint8_t>(3 * x),
                   static_cast<std::uint8_t>(5 * y),
                   static_cast<std::uint8_t>(x + y)},
               kSolid);
    }
  }
}

bool SameRaster(const Raster& a, const Raster& b) {
  for (int y = a.first_row(); y < a.end_row(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!(PixelAt(a, x, y) == PixelAt(b, x, y))) return false;
    }
  }
  return true;
}

// Overlapping discs, one reaching past the raster's edge, and a partly
// covered glyph square over them: the composed stamp must draw what the
// stamps draw one after another, blends over earlier solid pixels and
// blends of one pixel from several stamps included.
TEST_F(StampTest, ComposedStampDrawsLikeItsStampsInOrder) {
  Raster original(90, 50, 10);
  Pattern(original);
  StampRecorder recorder;
  const Mask disc = DiscMask(12);
  const auto record = [&](Pixel centre, Rgb colour, bool with_text) {
    recorder.Start(original);
    recorder.Paint(disc, centre.x, centre.y, colour);
    if (with_text) {
      std::vector<std::uint8_t> coverage(16 * 16);
      for (std::size_t i = 0; i < coverage.size(); ++i) {
        coverage[i] = static_cast<std::uint8_t>(i * 7 % 256);
      }
      recorder.BlendGlyph(centre.x - 4, centre.y - 4, Glyph{0, 0, 16, coverage},
                          Rgb{250, 249, 245});
    }
    return recorder.Finish();
  };
  const Stamp first = record({30, 30}, Rgb{217, 119, 87}, true);
  const Stamp second = record({40, 34}, Rgb{72, 72, 68}, false);
  const Stamp third = record({82, 52}, Rgb{217, 119, 87}, true);
  const std::vector<const Stamp*> sequence = {&first, &second, &third, &second,
                                              &first};

  Raster one_by_one(90, 50, 10);
  Pattern(one_by_one);
  for (const Stamp* stamp : sequence) stamp->Apply(one_by_one);
  Raster composed(90, 50, 10);
  Pattern(composed);
  recorder.Compose(sequence, composed).Apply(composed);

  EXPECT_FALSE(SameRaster(one_by_one, original));
  EXPECT_TRUE(SameRaster(composed, one_by_one));
}

TEST_F(StampTest, ComposingNothingDrawsNothing) {
  StampRecorder recorder;
  Raster raster(90, 50, 10);
  Pattern(raster);
  recorder.Compose({}, raster).Apply(raster);
  Raster untouched(90, 50, 10);
  Pattern(untouched);
  EXPECT_TRUE(SameRaster(raster, untouched));
}

// Composing is worth it only for stamps that overlap: discs on top of each
// other touch more pixels together than their box holds, discs apart fewer.
TEST_F(StampTest, OverlapTellsDiscsOnTopOfEachOtherFromDiscsApart) {
  Raster raster(400, 100);
  StampRecorder recorder;
  const Mask disc = DiscMask(12);
  const auto record = [&](Pixel centre) {
    recorder.Start(raster);
    recorder.Paint(disc, centre.x, centre.y, Rgb{217, 119, 87});
    return recorder.Finish();
  };
  const Stamp a = record({30, 30});
  const Stamp near_a = record({34, 31});
  const Stamp far = record({370, 70});
  const struct {
    const char* name;
    std::vector<const Stamp*> stamps;
    bool overlap;
  } cases[] = {
      {"none", {}, false},
      {"one disc", {&a}, false},
      {"the same disc twice", {&a, &a}, true},
      {"discs four pixels apart", {&a, &near_a}, true},
      {"discs at two corners", {&a, &far}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recorder.Overlap(c.stamps, raster), c.overlap) << c.name;
  }
}

}  // namespace
}  // namespace picture
