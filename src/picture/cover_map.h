#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/raster.h"
#include "picture/shapes.h"

namespace picture {

// The pixels of a raster that some later shape paints solid, for going
// through the painter's order backwards: a shape all of whose pixels are
// covered cannot show in the finished picture and need not be drawn. A
// dense graph draws hundreds of thousands of links over the same few
// hundred thousand pixels, and all but the last few thousand are hidden.
//
// Pixels are kept in tiles of 8 x 8 with a count of covered pixels each, so
// that a shape is found hidden by looking at its tiles, not its pixels.
// Pixels outside the raster count as covered: nothing drawn there shows.
//
// Going backwards, what is covered so far is what later shapes paint, so a
// full tile is one that later shapes fill.
class CoverMap {
 public:
  CoverMap(int width, int rows);

  // Nothing covered.
  void Clear();

  // Whether every pixel that a stroke of `width` from `a` to `b` can touch
  // is covered.
  [[nodiscard]] bool HidesStroke(Pixel a, Pixel b, int width) const;

  // Marks pixels x0 <= x < x1 of row y as covered.
  void CoverRun(int y, int x0, int x1);
  // Marks the solid runs of `mask`, its origin at (dx, dy).
  void CoverMask(const Mask& mask, int dx, int dy);

 private:
  static constexpr int kTileShift = 3;
  static constexpr int kTile = 1 << kTileShift;
  static constexpr int kTilePixels = kTile * kTile;

  // Counts pixels `added` to tile `tile_x` of tile row `tile_y`, marking
  // it full when it is.
  void Add(int tile_x, int tile_y, int added);
  // Whether tiles tile_x0 .. tile_x1 of tile row tile_y are all full,
  // after clipping to the raster.
  [[nodiscard]] bool FullRange(int tile_y, int x0, int x1) const;

  int width_;
  int rows_;
  int tiles_x_;
  int tiles_y_;
  // One byte per row and tile column, a bit per pixel.
  std::vector<std::uint8_t> bits_;
  // Covered pixels per tile.
  std::vector<std::uint8_t> counts_;
  // A bit per full tile, each tile row in words of its own: a hidden link
  // crosses dozens of tile rows, and a row's tiles are then tested a word
  // at a time rather than one by one (bignodes-2000000 checks 6 million
  // links).
  int words_per_row_;
  std::vector<std::uint64_t> full_;
};

}  // namespace picture
