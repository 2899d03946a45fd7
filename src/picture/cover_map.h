#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/glyph_runs.h"
#include "picture/style.h"

namespace picture {

// The pixels of a raster that some later shape paints solid, for going
// through the painter's order backwards: a shape whose pixels are all
// covered cannot show in the finished picture and need not be drawn. A
// dense graph draws hundreds of thousands of links over the same few
// hundred thousand pixels, and all but the last few thousand are hidden.
//
// Pixels are kept in 8 x 8 tiles, each with a count of covered pixels, so a
// shape is found hidden by its tiles, not its pixels; going backwards, a
// full tile is one that later shapes fill. Pixels outside the raster count
// as covered: nothing drawn there shows. Above the tile rows, a band of 2,
// 4, 8 ... tile rows from each tile row keeps a bit per tile column that is
// full all the way down the band. Any stretch of tile rows is two bands of
// one length, so a link across a covered middle is found hidden by two
// tests, and only where a band meets something uncovered are shorter bands
// asked (callgrind, AMD EPYC, the cover test of bignodes-200000 1.29 G ->
// 0.32 G instructions, of random-100000-3-40 670 M -> 165 M).
// `skip_bands` false asks every tile row, for tests.
class CoverMap {
 public:
  CoverMap(int width, int rows, bool skip_bands = true);

  // Nothing covered.
  void Clear();

  // Whether every pixel that a stroke of `width` from `a` to `b` can touch
  // is covered.
  [[nodiscard]] bool HidesStroke(Pixel a, Pixel b, int width) const;

  // Whether every pixel of `rows` (in row order) from `origin` is covered.
  // Each tile row is asked at once for all the rows in it, and only where
  // a tile is not full are its rows asked pixel by pixel, a byte of eight
  // pixels at a time.
  [[nodiscard]] bool HidesRows(Pixel origin,
                               std::span<const RowReach> rows) const;

  // Whether pixels x0 <= x < x1 of row y are all covered, or outside.
  [[nodiscard]] bool CoversRow(int y, int x0, int x1) const;

  // Marks pixels x0 <= x < x1 of row y as covered.
  void CoverRun(int y, int x0, int x1);

 private:
  static constexpr int kTileShift = 3;
  static constexpr int kTile = 1 << kTileShift;
  static constexpr int kTilePixels = kTile * kTile;

  // Counts pixels `added` to tile `tile_x` of tile row `tile_y`, marking
  // it full when it is.
  void Add(int tile_x, int tile_y, int added);
  // Marks the tile full in every band it completes.
  void MarkFull(int tile_x, int tile_y);
  // Where the words of the full-column bits of the band of `level` that
  // starts at tile row `tile_y`, 1 << level tile rows tall, begin.
  [[nodiscard]] std::size_t BandAt(int level, int tile_y) const {
    return (static_cast<std::size_t>(level) *
                static_cast<std::size_t>(tiles_y_) +
            static_cast<std::size_t>(tile_y)) *
           static_cast<std::size_t>(words_per_row_);
  }
  // Whether the tiles of tile row tile_y holding pixels x0 .. x1 are all
  // full, after clipping to the raster.
  [[nodiscard]] bool FullRange(int tile_y, int x0, int x1) const;

  int width_;
  int rows_;
  int tiles_x_;
  int tiles_y_;
  // One byte per row and tile column, a bit per pixel.
  std::vector<std::uint8_t> bits_;
  // Covered pixels per tile.
  std::vector<std::uint8_t> counts_;
  // A bit per tile column and band, each band in words of its own: a
  // hidden link crosses dozens of tile rows, each band tested a word at a
  // time rather than tile by tile (bignodes-2000000 checks 6 million
  // links).
  bool skip_bands_;
  int words_per_row_;
  int levels_ = 1;
  std::vector<std::uint64_t> bands_;
};

}  // namespace picture
