/*
 * Allocates a band's pixels with kRasterReach spare bytes at the end, and slides the band down its
 * canvas in place, so one buffer can serve successive bands.
 */
#include "picture/raster.h"

#include <algorithm>
#include <cstring>

namespace picture {

Raster::Raster(int width, int rows, int first_row)
    : Raster(width, rows, first_row, /*zeroed=*/true) {}

Raster Raster::Unfilled(int width, int rows) {
  Raster raster(width, rows, 0, /*zeroed=*/false);
  // Vector blends read the bytes past the last row and write them back.
  std::memset(raster.pixels_.data() + raster.RowOffset(raster.end_row()), 0,
              kRasterReach);
  return raster;
}

Raster::Raster(int width, int rows, int first_row, bool zeroed)
    : width_(width),
      rows_(rows),
      first_row_(first_row),
      pixels_(
          3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) +
              kRasterReach,
          zeroed) {}

void Raster::Scroll(int first_row) {
  const int kept = std::max(end_row() - first_row, 0);
  if (kept > 0 && first_row != first_row_) {
    // PixelAt counts from the old first row, so first_row_ changes only after the move. The ranges
    // may overlap, hence memmove. Rows 10 to 13 scrolled to 12 keep 2 rows.
    std::memmove(
        pixels_.data(), PixelAt(0, first_row),
        3 * static_cast<std::size_t>(kept) * static_cast<std::size_t>(width_));
  }
  first_row_ = first_row;
}

}  // namespace picture
