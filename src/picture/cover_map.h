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
// as covered: nothing drawn there shows. Tiles group again into blocks of
// 8 x 8: a link across a covered middle is found hidden a block row at a
// time, and only the block rows where it meets something uncovered are
// looked at tile row by tile row (callgrind, picture stage of
// bignodes-200000, AMD EPYC: 8.00 G -> 6.35 G instructions).
// `skip_blocks` false asks every tile row, for tests and benchmarks.
class CoverMap {
 public:
  CoverMap(int width, int rows, bool skip_blocks = true);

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
  static constexpr int kBlockShift = 3;  // in tiles
  static constexpr int kBlockTiles = 1 << (2 * kBlockShift);

  // Counts pixels `added` to tile `tile_x` of tile row `tile_y`, marking
  // it full when it is.
  void Add(int tile_x, int tile_y, int added);
  // Counts tiles `added` to block `block_x` of block row `block_y` as full.
  void AddFullTile(int block_x, int block_y, int added);
  // Whether the tiles of tile row tile_y holding pixels x0 .. x1 are all
  // full, after clipping to the raster.
  [[nodiscard]] bool FullRange(int tile_y, int x0, int x1) const;
  // The same for the blocks of block row block_y.
  [[nodiscard]] bool FullBlocks(int block_y, int x0, int x1) const;

  int width_;
  int rows_;
  int tiles_x_;
  int tiles_y_;
  // One byte per row and tile column, a bit per pixel.
  std::vector<std::uint8_t> bits_;
  // Covered pixels per tile.
  std::vector<std::uint8_t> counts_;
  // A bit per full tile, each tile row in words of its own: a hidden link
  // crosses dozens of tile rows, each tested a word at a time rather than
  // tile by tile (bignodes-2000000 checks 6 million links).
  int words_per_row_;
  std::vector<std::uint64_t> full_;
  // Full tiles per block, tiles beyond the raster's counted full, and a bit
  // per full block laid out as full_.
  bool skip_blocks_;
  int blocks_x_;
  int blocks_y_;
  std::vector<std::uint8_t> block_counts_;
  int block_words_per_row_;
  std::vector<std::uint64_t> block_full_;
};

}  // namespace picture
