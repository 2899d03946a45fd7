#include "picture/stamp.h"

#include <gtest/gtest.h>

#include <vector>

#include "picture/blitter.h"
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

// A square of weights that mixes empty, solid and partial ones.
std::vector<std::uint8_t> Coverage(int size, int seed) {
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(size * size));
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    const std::size_t k = i * 7 + static_cast<std::size_t>(seed);
    coverage[i] = k % 5 == 0   ? 255
                  : k % 3 == 0 ? 0
                               : static_cast<std::uint8_t>(k);
  }
  return coverage;
}

// Overlapping squares, one reaching past the raster's edge: the stamp must
// draw what the squares draw one after another, blends over earlier solid
// pixels and several blends of one pixel included, and count the pixels
// their drawing touches.
TEST_F(StampTest, StampDrawsLikeItsSquaresInOrder) {
  Raster original(90, 50, 10);
  Pattern(original);
  const std::vector<std::uint8_t> a = Coverage(16, 1);
  const std::vector<std::uint8_t> b = Coverage(24, 2);
  const struct {
    Pixel at;
    const std::vector<std::uint8_t>& coverage;
    int size;
    Rgb colour;
  } squares[] = {{{20, 20}, a, 16, {217, 119, 87}},
                 {{26, 24}, b, 24, {72, 72, 68}},
                 {{24, 22}, a, 16, {250, 249, 245}},
                 {{80, 52}, b, 24, {217, 119, 87}}};
  Raster drawn(90, 50, 10);
  Pattern(drawn);
  StampRecorder recorder;
  recorder.Start(drawn, Box{-100, -100, 200, 200});
  std::size_t touched = 0;
  for (const auto& square : squares) {
    testing::BlendSquare(drawn, square.at.x, square.at.y, square.size,
                         square.coverage, square.colour);
    recorder.BlendGlyph(square.at.x, square.at.y,
                        Glyph{0, 0, square.size, square.coverage},
                        square.colour);
    for (int row = 0; row < square.size; ++row) {
      for (int col = 0; col < square.size; ++col) {
        const Pixel p{square.at.x + col, square.at.y + row};
        touched += p.x < 90 && p.y >= 10 && p.y < 60 &&
                   square.coverage[static_cast<std::size_t>(row * square.size +
                                                            col)] != 0;
      }
    }
  }
  const Stamp stamp = recorder.Finish();
  EXPECT_EQ(recorder.drawn(), touched);
  Raster replayed(90, 50, 10);
  Pattern(replayed);
  Blitter blitter(replayed);
  stamp.Apply(blitter);
  EXPECT_FALSE(SameRaster(drawn, original));
  EXPECT_TRUE(SameRaster(replayed, drawn));
}

// A box that misses the raster, or holds no pixel, records nothing.
TEST_F(StampTest, EmptyBoxRecordsNothing) {
  const std::vector<std::uint8_t> a = Coverage(16, 3);
  for (const Box box :
       {Box{0, 0, 0, 40}, Box{-40, -40, -1, -1}, Box{10, 70, 30, 90}}) {
    Raster raster(90, 50, 10);
    Pattern(raster);
    StampRecorder recorder;
    recorder.Start(raster, box);
    recorder.BlendGlyph(5, 5, Glyph{0, 0, 16, a}, Rgb{217, 119, 87});
    EXPECT_EQ(recorder.drawn(), 0u);
    Blitter blitter(raster);
    recorder.Finish().Apply(blitter);
    Raster untouched(90, 50, 10);
    Pattern(untouched);
    EXPECT_TRUE(SameRaster(raster, untouched))
        << box.x0 << "," << box.y0 << " " << box.x1 << "," << box.y1;
  }
}

}  // namespace
}  // namespace picture
