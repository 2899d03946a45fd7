#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/raster.h"
#include "picture/shapes.h"

namespace picture {

// Which 8 x 8 tiles of a shape's box are left out when it is drawn: the
// ones whose every pixel a later shape paints solid. Drawing the rest
// gives the same picture.
class TileClip {
 public:
  static constexpr int kTileShift = 3;
  static constexpr int kTile = 1 << kTileShift;

  // Tiles tile_x0 .. tile_x0 + columns - 1 of tile rows tile_y0 ..
  // tile_y0 + rows - 1.
  struct Box {
    int tile_x0 = 0;
    int tile_y0 = 0;
    int columns = 0;
    int rows = 0;
  };

  // `hidden` holds a bit per tile of `box`, row by row, set for the tiles
  // left out. Tiles outside the box are drawn.
  TileClip(const Box& box, const std::uint64_t* hidden)
      : tile_x0_(box.tile_x0),
        tile_y0_(box.tile_y0),
        columns_(box.columns),
        rows_(box.rows),
        hidden_(hidden) {}

  [[nodiscard]] bool Hidden(int tile_x, int tile_y) const {
    const int column = tile_x - tile_x0_;
    const int row = tile_y - tile_y0_;
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_) {
      return false;
    }
    const auto bit = static_cast<std::size_t>(row * columns_ + column);
    return (hidden_[bit >> 6] >> (bit & 63) & 1) != 0;
  }

  // Whether every tile holding pixels of the box x0 <= x < x1,
  // y0 <= y < y1 is left out.
  [[nodiscard]] bool HidesAll(int x0, int y0, int x1, int y1) const {
    if (x0 >= x1 || y0 >= y1) return true;
    for (int tile_y = y0 >> kTileShift; tile_y <= (y1 - 1) >> kTileShift;
         ++tile_y) {
      for (int tile_x = x0 >> kTileShift; tile_x <= (x1 - 1) >> kTileShift;
           ++tile_x) {
        if (!Hidden(tile_x, tile_y)) return false;
      }
    }
    return true;
  }

  // Calls draw(x0, x1) for each stretch of pixels x0 <= x < x1 of row y,
  // within [x_begin, x_end), that lies in tiles not left out.
  template <typename Draw>
  void ForEachShown(int y, int x_begin, int x_end, Draw draw) const {
    const int tile_y = y >> kTileShift;
    int x = x_begin;
    while (x < x_end) {
      const int tile_end =
          std::min(((x >> kTileShift) + 1) << kTileShift, x_end);
      if (Hidden(x >> kTileShift, tile_y)) {
        x = tile_end;
        continue;
      }
      int end = tile_end;
      while (end < x_end && !Hidden(end >> kTileShift, tile_y)) {
        end = std::min(end + kTile, x_end);
      }
      draw(x, end);
      x = end;
    }
  }

 private:
  int tile_x0_ = 0;
  int tile_y0_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  const std::uint64_t* hidden_ = nullptr;
};

// `mask` with its origin at (dx, dy), leaving out the tiles `clip` hides.
void PaintClipped(const Mask& mask, int dx, int dy, Rgb colour,
                  const TileClip& clip, Raster& raster);
// The pixels of a raster that some later shape paints solid, for going
// through the painter's order backwards: a shape all of whose pixels are
// covered cannot show in the finished picture and need not be drawn. A
// dense graph draws hundreds of thousands of links over the same few
// hundred thousand pixels, and all but the last few thousand are hidden.
//
// Pixels are kept in tiles of 8 x 8 with a count of covered pixels each, so
// that a shape is found hidden by looking at its tiles, not its pixels.
// Pixels outside the raster count as covered: nothing drawn there shows.
class CoverMap {
 public:
  CoverMap(int width, int rows);

  // Nothing covered.
  void Clear();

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
    return counts_[static_cast<std::size_t>(tile_y * tiles_x_ + tile_x)] ==
           kTilePixels;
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
};

}  // namespace picture
