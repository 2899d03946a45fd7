#include "picture/tile_clip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture/shapes.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::PixelAt;
using testing::PutPixel;

constexpr int kWidth = 120;
constexpr int kRows = 100;

// A raster whose every pixel differs, so that blends show.
void Pattern(Raster& raster) {
  for (int y = raster.first_row(); y < raster.end_row(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      PutPixel(raster, x, y,
               Rgb{static_cast<std::uint8_t>(x * 2),
                   static_cast<std::uint8_t>(y * 2),
                   static_cast<std::uint8_t>(x + y)},
               kSolid);
    }
  }
}

// Tiles left out: columns 40-47 of rows 24-31, 48-55 of rows 32-39, and
// the tile at the box's top-left corner.
struct Clipped {
  TileClip::Box box{2, 1, 8, 6};
  std::vector<std::uint64_t> bits = std::vector<std::uint64_t>(1);

  Clipped() {
    for (const auto& [tile_x, tile_y] : {std::pair{5, 3}, {6, 4}, {2, 1}}) {
      const int bit =
          (tile_y - box.tile_y0) * box.columns + tile_x - box.tile_x0;
      bits[0] |= std::uint64_t{1} << bit;
    }
  }
  [[nodiscard]] TileClip clip() const { return TileClip(box, bits.data()); }
  [[nodiscard]] static bool LeftOut(int x, int y) {
    return (x >= 40 && x < 48 && y >= 24 && y < 32) ||
           (x >= 48 && x < 56 && y >= 32 && y < 40) ||
           (x >= 16 && x < 24 && y >= 8 && y < 16);
  }
};

// Draws with `plain` and with `clipped` over the same pattern: the clipped
// drawing must leave the left-out tiles as they were and match the plain
// one everywhere else. Returns the number of pixels the clipped one drew.
template <typename Plain, typename WithClip>
int ExpectSameOutsideLeftOutTiles(Plain plain, WithClip clipped,
                                  int first_row) {
  Raster before(kWidth, kRows - first_row, first_row);
  Raster expected(kWidth, kRows - first_row, first_row);
  Raster actual(kWidth, kRows - first_row, first_row);
  for (Raster* raster : {&before, &expected, &actual}) Pattern(*raster);
  plain(expected);
  clipped(actual);
  int drawn = 0;
  for (int y = first_row; y < kRows; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb want = Clipped::LeftOut(x, y) ? PixelAt(before, x, y)
                                              : PixelAt(expected, x, y);
      if (!(PixelAt(actual, x, y) == want)) {
        ADD_FAILURE() << "first difference at " << x << ", " << y;
        return drawn;
      }
      drawn += PixelAt(actual, x, y) == PixelAt(before, x, y) ? 0 : 1;
    }
  }
  return drawn;
}

TEST(TileClipTest, ClippedDiscsMatchThePlainDiscOutsideTheLeftOutTiles) {
  const Clipped clipped;
  int drawn = 0;
  for (const int radius : {30, 6}) {
    const Mask mask = DiscMask(radius);
    const DiscRows rows(radius);
    // Centres inside, across the edges of the left-out tiles, and partly
    // off the raster; the second band starts below some of them.
    for (const Pixel centre :
         {Pixel{45, 35}, Pixel{20, 12}, Pixel{3, 30}, Pixel{110, 95}}) {
      for (const int first_row : {0, 30}) {
        SCOPED_TRACE(::testing::Message()
                     << radius << " at " << centre.x << ", " << centre.y
                     << " from row " << first_row);
        drawn += ExpectSameOutsideLeftOutTiles(
            [&](Raster& raster) {
              raster.Paint(mask, centre.x, centre.y, Rgb{217, 119, 87});
            },
            [&](Raster& raster) {
              rows.Paint(centre, Rgb{217, 119, 87}, clipped.clip(), raster);
            },
            first_row);
      }
    }
  }
  EXPECT_GT(drawn, 2000);
}

}  // namespace
}  // namespace picture
