#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/glyph_runs.h"
#include "picture/style.h"

namespace picture {

// A glyph square as the cover asks about it and fills it, for one phase
// of its corner within a tile (SquareTilesOf): which pixels of each tile
// its spans blend or set, and where each span lies among them.
struct SquareTiles {
  // Tiles across and down, from the tile (x0, y0) of the corner's tile on.
  int x0 = 0;
  int y0 = 0;
  int across = 0;
  int down = 0;
  // Per tile, row by row, the pixels the spans change (coverage above 0)
  // and those they set (coverage 255), a bit each as CoverMap keeps them.
  std::vector<std::uint64_t> reach;
  std::vector<std::uint64_t> full;
  // The spans of pixel row r of tile row t are first[8t + r] <= k <
  // first[8t + r + 1].
  std::vector<std::uint32_t> first;
  // Span k lies in tiles `tile0` to `tile1` of its tile row: pixels `head`
  // of the first tile's row, `tail` of the last's, all of those between;
  // `head` alone, with tile0 == tile1.
  struct Place {
    std::uint16_t tile0 = 0;
    std::uint16_t tile1 = 0;
    std::uint8_t head = 0;
    std::uint8_t tail = 0;
  };
  std::vector<Place> places;
};
// `runs` with its square's corner at (x, y) within a tile: 0 <= x, y < 8.
[[nodiscard]] SquareTiles SquareTilesOf(const GlyphRuns& runs, int x, int y);

// The pixels of a raster that some later shape paints solid, for going
// through the painter's order backwards: a shape whose pixels are all
// covered cannot show in the finished picture and need not be drawn. A
// dense graph draws hundreds of thousands of links over the same few
// hundred thousand pixels, and all but the last few thousand are hidden.
//
// Pixels are kept in 8 x 8 tiles, a word each, so a shape is found hidden
// by its tiles, not its pixels; going backwards, a full tile is one that
// later shapes fill. Pixels outside the raster count as covered: nothing
// drawn there shows. Tiles group again into blocks of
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

  // Sets bit k of `words` where span k of a square, `tiles` with its
  // corner at `corner`, is covered or outside; gives how many are. `words`
  // holds a bit per span, cleared. Each tile the square reaches is asked
  // once for all its rows, and only in tile rows partly covered are the
  // spans asked one by one: the cost goes with the square's tiles, not its
  // pixels.
  // REQUIRES: `tiles` made for the corner's phase, (corner.x & 7, corner.y
  // & 7).
  std::size_t MarkCovered(Pixel corner, const SquareTiles& tiles,
                          std::uint64_t* words) const;
  // Whether every pixel the square changes is covered or outside, asked as
  // MarkCovered asks, stopping at the first that is not.
  [[nodiscard]] bool HidesSquare(Pixel corner, const SquareTiles& tiles) const;
  // Marks the pixels the square sets as covered, a tile at a time; gives
  // whether any were not before.
  // REQUIRES: as MarkCovered's.
  bool CoverFull(Pixel corner, const SquareTiles& tiles);

  // Marks pixels x0 <= x < x1 of row y as covered; gives whether any were
  // not before.
  bool CoverRun(int y, int x0, int x1);

 private:
  static constexpr int kTileShift = 3;
  static constexpr int kTile = 1 << kTileShift;
  static constexpr int kBlockShift = 3;  // in tiles
  static constexpr int kBlockTiles = 1 << (2 * kBlockShift);

  // The covered pixels of tile (tile_x, tile_y), all outside the raster.
  [[nodiscard]] std::uint64_t TileAt(int tile_x, int tile_y) const {
    if (tile_x < 0 || tile_x >= tiles_x_ || tile_y < 0 || tile_y >= tiles_y_) {
      return ~std::uint64_t{0};
    }
    return tiles_[static_cast<std::size_t>(tile_y * tiles_x_ + tile_x)];
  }
  // Marks `bits` of tile (tile_x, tile_y), which lies within the raster, as
  // covered; gives whether any were not before.
  bool CoverTile(int tile_x, int tile_y, std::uint64_t bits);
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
  // A word per tile, row-major: byte r holds the tile's row r, bit c of it
  // its column c. So a tile is full when its word is, and a square asks a
  // tile about all its rows in one word.
  std::vector<std::uint64_t> tiles_;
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
