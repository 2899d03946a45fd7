#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/raster.h"
#include "picture/shapes.h"
#include "picture/tile_clip.h"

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
// Shapes are numbered in the painter's order, and each tile keeps the
// number of the shape whose covering filled it. A tile is full for shape s
// when a shape after s filled it; so once the shapes have been covered
// backwards, the same map answers for every shape going forwards, without
// keeping anything per shape.
class CoverMap {
 public:
  CoverMap(int width, int rows);

  // Nothing covered.
  void Clear();

  // Shape number `shape` is about to be checked, or covered: tiles count as
  // full when a later shape filled them, and tiles it fills are its own.
  // Until the first call, whatever was covered counts.
  // REQUIRES: shape < 2^32 - 2.
  void SetShape(std::uint64_t shape) {
    now_ = static_cast<std::uint32_t>(shape + 1);
    tag_ = now_;
  }

  // Whether every pixel that a stroke of `width` from `a` to `b` can touch
  // is covered.
  [[nodiscard]] bool HidesStroke(Pixel a, Pixel b, int width) const;

  // The tiles that hold pixels of the box x0 <= x < x1, y0 <= y < y1 on
  // the raster.
  [[nodiscard]] TileClip::Box TilesOf(int x0, int y0, int x1, int y1) const;
  // Appends to `hidden`, from a fresh word on, a bit per tile of `box` (row
  // by row), set for the full ones; returns whether any was.
  bool AppendFull(const TileClip::Box& box,
                  std::vector<std::uint64_t>& hidden) const;

  // Marks pixels x0 <= x < x1 of row y as covered.
  void CoverRun(int y, int x0, int x1);
  // Marks the solid runs of `mask`, its origin at (dx, dy).
  void CoverMask(const Mask& mask, int dx, int dy);

 private:
  static constexpr int kTileShift = TileClip::kTileShift;
  static constexpr int kTile = TileClip::kTile;
  static constexpr int kTilePixels = kTile * kTile;

  [[nodiscard]] bool Full(int tile_x, int tile_y) const {
    return filled_by_[static_cast<std::size_t>(tile_y * tiles_x_ + tile_x)] >
           now_;
  }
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
  // Per tile, 1 + the number of the shape that filled it; 0 while it is not
  // full, all ones when it starts full.
  std::vector<std::uint32_t> filled_by_;
  // Tiles filled by shapes numbered above now_ - 1 are full; a tile filled
  // now gets tag_.
  std::uint32_t now_ = 0;
  std::uint32_t tag_ = 1;
};

}  // namespace picture
