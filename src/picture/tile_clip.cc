/*
 * Turns a disc mask into rows once, then draws it around different centres without touching hidden
 * tiles. The constructor keeps a half-width per row and a range into one shared edge list. Paint
 * cuts each row to the raster and the shown stretches, filling solid pixels and blending partly
 * covered ones.
 */
#include "picture/tile_clip.h"

#include <algorithm>

namespace picture {

DiscRows::DiscRows(int disc_radius)
    : reach_(disc_radius + 1), rows_(static_cast<std::size_t>(2 * reach_ + 1)) {
  const Mask disc = DiscMask(disc_radius);
  // The mask holds one solid run per row, and its partly covered pixels
  // row by row, left to right.
  for (const Mask::Run& run : disc.runs) {
    rows_[static_cast<std::size_t>(run.y + reach_)].half = run.x1 - 1;
  }
  for (const Mask::Edge& edge : disc.edges) {
    Row& row = rows_[static_cast<std::size_t>(edge.y + reach_)];
    // An empty range means no edge yet; one range per row suffices only because edges arrive row
    // by row.
    if (row.first_edge == row.end_edge) row.first_edge = edges_.size();
    edges_.push_back({edge.x, edge.weight});
    row.end_edge = edges_.size();
  }
}

void DiscRows::Paint(Pixel centre, Rgb colour, const TileClip& clip,
                     Raster& raster) const {
  const SolidFill fill(colour);
  const int x0 = std::max(centre.x - reach_, 0);
  const int x1 = std::min(centre.x + reach_ + 1, raster.width());
  const int y0 = std::max(centre.y - reach_, raster.first_row());
  const int y1 = std::min(centre.y + reach_ + 1, raster.end_row());
  TileClip::Shown shown;
  for (int y = y0; y < y1; ++y) {
    // The stretches change only from one tile row to the next.
    if (y == y0 || (y & (TileClip::kTile - 1)) == 0) {
      // y0 may lie inside a tile row: from 30, the list is built for tile row 3, then at 32 for
      // row 4.
      clip.ShownIn(y >> TileClip::kTileShift, x0, x1, shown);
    }
    if (shown.count == 0) continue;
    const Row& row = rows_[static_cast<std::size_t>(y - centre.y + reach_)];
    std::uint8_t* pixels = raster.MutableRow(y).data();
    for (int k = 0; k < shown.count; ++k) {
      // With half = -1, s0 is at least centre.x + 1 and s1 at most centre.x, so nothing is filled.
      const int s0 = std::max(centre.x - row.half, shown.ranges[k][0]);
      const int s1 = std::min(centre.x + row.half + 1, shown.ranges[k][1]);
      if (s0 < s1) fill(pixels + 3 * s0, s1 - s0);
    }
    for (std::size_t e = row.first_edge; e < row.end_edge; ++e) {
      const int x = centre.x + edges_[e].dx;
      for (int k = 0; k < shown.count; ++k) {
        if (x >= shown.ranges[k][0] && x < shown.ranges[k][1]) {
          BlendPixel(pixels + 3 * x, colour, edges_[e].weight);
          break;
        }
      }
    }
  }
}

}  // namespace picture
