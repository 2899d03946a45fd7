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
// by its tiles, not its pixels; going backwards, a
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

  // Tiles are kTile x kTile pixels, a 64-bit word each.
  static constexpr int kTileShift = 3;
  static constexpr int kTile = 1 << kTileShift;

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int rows() const { return rows_; }

  // Nothing covered.
  void Clear();

  // Whether every pixel that a stroke of `width` from `a` to `b` can touch
  // is covered.
  [[nodiscard]] bool HidesStroke(Pixel a, Pixel b, int width) const;

  // Whether pixels x0 <= x <= x1 of row y are all covered or outside: a
  // word per tile they cross, so a row costs its tiles, not its pixels.
  [[nodiscard]] bool CoversRow(int y, int x0, int x1) const;
  // Whether the tiles of tile row `tile_y` that hold columns x0 to x1 are
  // full or outside, a bit each: a row's stretch that crosses a dozen tiles
  // is told for the tile row's eight rows at once.
  [[nodiscard]] bool FullTiles(int tile_y, int x0, int x1) const;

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

  int width_;
  int rows_;
  int tiles_x_;
  int tiles_y_;
  // A word per tile, row-major: byte r holds the tile's row r, bit c of it
  // its column c. So a tile is full when its word is, and a square asks a
  // tile about all its rows in one word.
  std::vector<std::uint64_t> tiles_;
  // A bit per tile column and band, each band in words of its own: a
  // hidden link crosses dozens of tile rows, each band tested a word at a
  // time rather than tile by tile (bignodes-2000000 checks 6 million
  // links). Band level 0 is the full tiles themselves.
  bool skip_bands_;
  int words_per_row_;
  int levels_ = 1;
  std::vector<std::uint64_t> bands_;
};

}  // namespace picture
