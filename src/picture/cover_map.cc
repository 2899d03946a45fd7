#include "picture/cover_map.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

namespace picture {

CoverMap::CoverMap(int width, int rows, bool skip_blocks)
    : width_(width),
      rows_(rows),
      tiles_x_((width + kTile - 1) >> kTileShift),
      tiles_y_((rows + kTile - 1) >> kTileShift),
      tiles_(static_cast<std::size_t>(tiles_x_) *
             static_cast<std::size_t>(tiles_y_)),
      words_per_row_((tiles_x_ + 63) / 64),
      full_(static_cast<std::size_t>(words_per_row_) *
            static_cast<std::size_t>(tiles_y_)),
      skip_blocks_(skip_blocks),
      blocks_x_((tiles_x_ + (1 << kBlockShift) - 1) >> kBlockShift),
      blocks_y_((tiles_y_ + (1 << kBlockShift) - 1) >> kBlockShift),
      block_counts_(static_cast<std::size_t>(blocks_x_) *
                    static_cast<std::size_t>(blocks_y_)),
      block_words_per_row_((blocks_x_ + 63) / 64),
      block_full_(static_cast<std::size_t>(block_words_per_row_) *
                  static_cast<std::size_t>(blocks_y_)) {
  Clear();
}

namespace {

// Whether bits first .. last (inclusive) of a row of words are all set.
bool AllSet(const std::uint64_t* words, int first, int last) {
  for (; first <= last; first = (first / 64 + 1) * 64) {
    const int end = std::min(last, first / 64 * 64 + 63);
    const int bits = end - first + 1;
    const std::uint64_t mask =
        (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1)
        << (first % 64);
    if ((words[first / 64] & mask) != mask) return false;
  }
  return true;
}

// Sets bits first <= k < end of `words`.
void SetBits(std::uint64_t* words, std::uint32_t first, std::uint32_t end) {
  while (first < end) {
    const std::uint32_t from = first % 64;
    const std::uint32_t bits = std::min(end - first, 64 - from);
    words[first / 64] |=
        (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1)
        << from;
    first += bits;
  }
}

// Bits from..to (inclusive, 0 <= from <= to < 8) of each byte of a word.
constexpr std::uint8_t ByteBits(int from, int to) {
  return static_cast<std::uint8_t>((0xffU >> (7 - to)) & (0xffU << from));
}

}  // namespace

void CoverMap::AddFullTile(int block_x, int block_y, int added) {
  std::uint8_t& count =
      block_counts_[static_cast<std::size_t>(block_y * blocks_x_ + block_x)];
  count = static_cast<std::uint8_t>(count + added);
  if (count == kBlockTiles) {
    block_full_[static_cast<std::size_t>(block_y * block_words_per_row_ +
                                         block_x / 64)] |= std::uint64_t{1}
                                                           << (block_x % 64);
  }
}

bool CoverMap::CoverTile(int tile_x, int tile_y, std::uint64_t bits) {
  std::uint64_t& tile =
      tiles_[static_cast<std::size_t>(tile_y * tiles_x_ + tile_x)];
  if ((bits & ~tile) == 0) return false;
  tile |= bits;
  if (tile == ~std::uint64_t{0}) {
    full_[static_cast<std::size_t>(tile_y * words_per_row_ + tile_x / 64)] |=
        std::uint64_t{1} << (tile_x % 64);
    AddFullTile(tile_x >> kBlockShift, tile_y >> kBlockShift, 1);
  }
  return true;
}

void CoverMap::Clear() {
  std::fill(tiles_.begin(), tiles_.end(), std::uint64_t{0});
  std::fill(full_.begin(), full_.end(), std::uint64_t{0});
  std::fill(block_counts_.begin(), block_counts_.end(), std::uint8_t{0});
  std::fill(block_full_.begin(), block_full_.end(), std::uint64_t{0});
  // Tiles beyond the raster's, in the blocks on its edges, count as full.
  constexpr int kSide = 1 << kBlockShift;
  for (int block_y = 0; block_y < blocks_y_; ++block_y) {
    for (int block_x = 0; block_x < blocks_x_; ++block_x) {
      const int across = std::min(kSide, tiles_x_ - block_x * kSide);
      const int down = std::min(kSide, tiles_y_ - block_y * kSide);
      const int beyond = kBlockTiles - across * down;
      if (beyond > 0) AddFullTile(block_x, block_y, beyond);
    }
  }
  // The tiles' parts beyond the raster start covered, so that a tile on the
  // edge can be full.
  const int padded_width = tiles_x_ * kTile;
  const int padded_rows = tiles_y_ * kTile;
  for (int y = 0; y < padded_rows; ++y) {
    for (int x = y < rows_ ? width_ : 0; x < padded_width; ++x) {
      CoverTile(
          x >> kTileShift, y >> kTileShift,
          std::uint64_t{1} << ((y & (kTile - 1)) * kTile + (x & (kTile - 1))));
    }
  }
}

bool CoverMap::FullRange(int tile_y, int x0, int x1) const {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_ - 1);
  return AllSet(&full_[static_cast<std::size_t>(tile_y * words_per_row_)],
                x0 >> kTileShift, x1 >> kTileShift);
}

bool CoverMap::FullBlocks(int block_y, int x0, int x1) const {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_ - 1);
  constexpr int kShift = kTileShift + kBlockShift;
  return AllSet(
      &block_full_[static_cast<std::size_t>(block_y * block_words_per_row_)],
      x0 >> kShift, x1 >> kShift);
}

SquareTiles SquareTilesOf(const GlyphRuns& runs, int x, int y) {
  SquareTiles tiles;
  if (runs.spans.empty()) {
    tiles.first.assign(1, 0);
    return tiles;
  }
  tiles.x0 = (x + runs.col0) >> 3;
  tiles.y0 = (y + runs.row0) >> 3;
  tiles.across = ((x + runs.col1 - 1) >> 3) - tiles.x0 + 1;
  tiles.down = ((y + runs.row1 - 1) >> 3) - tiles.y0 + 1;
  const auto count = static_cast<std::size_t>(tiles.across) *
                     static_cast<std::size_t>(tiles.down);
  tiles.reach.assign(count, 0);
  tiles.full.assign(count, 0);
  const auto spans = static_cast<std::uint32_t>(runs.spans.size());
  tiles.first.assign(8 * static_cast<std::size_t>(tiles.down) + 1, spans);
  for (std::uint32_t k = 0; k < spans; ++k) {
    const GlyphRuns::Span& span = runs.spans[k];
    const int row = y + span.row;
    const int tile_row = (row >> 3) - tiles.y0;
    std::uint32_t& first =
        tiles.first[static_cast<std::size_t>(8 * tile_row + (row & 7))];
    first = std::min(first, k);
    const int left = x + span.x0;
    const int right = left + span.count - 1;
    const auto tile0 = static_cast<std::uint16_t>((left >> 3) - tiles.x0);
    const auto tile1 = static_cast<std::uint16_t>((right >> 3) - tiles.x0);
    tiles.places.push_back({tile0, tile1,
                            ByteBits(left & 7, tile0 == tile1 ? right & 7 : 7),
                            ByteBits(0, right & 7)});
    const std::uint16_t* lanes = runs.lanes.data() + span.lanes_at;
    for (int col = 0; col < span.count; ++col) {
      const std::uint16_t lane = span.solid ? 256 : lanes[3 * col];
      if (lane == 0) continue;
      const int at = left + col;
      const auto tile = static_cast<std::size_t>(tile_row * tiles.across +
                                                 (at >> 3) - tiles.x0);
      const std::uint64_t bit = std::uint64_t{1} << ((row & 7) * 8 + (at & 7));
      tiles.reach[tile] |= bit;
      if (lane == 256) tiles.full[tile] |= bit;
    }
  }
  // Rows without spans start where the next does.
  for (std::size_t r = tiles.first.size() - 1; r-- > 0;) {
    tiles.first[r] = std::min(tiles.first[r], tiles.first[r + 1]);
  }
  return tiles;
}

std::size_t CoverMap::MarkCovered(Pixel corner, const SquareTiles& tiles,
                                  std::uint64_t* words) const {
  const int tile_x0 = (corner.x >> kTileShift) + tiles.x0;
  const int tile_y0 = (corner.y >> kTileShift) + tiles.y0;
  std::size_t covered = 0;
  // Covered spans come in stretches, each marked at once.
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  const auto mark = [&](std::uint32_t first, std::uint32_t end) {
    if (first == to) {
      to = end;
      return;
    }
    SetBits(words, from, to);
    covered += to - from;
    from = first;
    to = end;
  };
  for (int t = 0; t < tiles.down; ++t) {
    const std::uint32_t* first = &tiles.first[static_cast<std::size_t>(8 * t)];
    if (first[0] == first[8]) continue;
    const std::uint64_t* reach =
        &tiles.reach[static_cast<std::size_t>(t * tiles.across)];
    // The pixels tile c of the row leaves uncovered.
    const auto open = [&](int c) {
      return reach[c] & ~TileAt(tile_x0 + c, tile_y0 + t);
    };
    // Byte r of `rows_open` is set where pixel row r has a pixel uncovered.
    std::uint64_t rows_open = 0;
    for (int c = 0; c < tiles.across; ++c) rows_open |= open(c);
    for (int r = 0; r < 8; ++r) {
      if (first[r] == first[r + 1]) continue;
      const auto shift = static_cast<unsigned>(8 * r);
      if ((rows_open >> shift & 0xffU) == 0) {
        mark(first[r], first[r + 1]);
        continue;
      }
      // A row's uncovered pixels lie in its spans: a row of one span shows.
      if (first[r + 1] - first[r] == 1) continue;
      for (std::uint32_t k = first[r]; k < first[r + 1]; ++k) {
        const SquareTiles::Place& place = tiles.places[k];
        bool shut = (open(place.tile0) >> shift & place.head) == 0;
        for (int c = place.tile0 + 1; shut && c < place.tile1; ++c) {
          shut = (open(c) >> shift & 0xffU) == 0;
        }
        if (shut && place.tile1 != place.tile0) {
          shut = (open(place.tile1) >> shift & place.tail) == 0;
        }
        if (shut) mark(k, k + 1);
      }
    }
  }
  mark(0, 0);
  return covered;
}

bool CoverMap::HidesSquare(Pixel corner, const SquareTiles& tiles) const {
  const int tile_x0 = (corner.x >> kTileShift) + tiles.x0;
  const int tile_y0 = (corner.y >> kTileShift) + tiles.y0;
  for (int t = 0; t < tiles.down; ++t) {
    const std::uint64_t* reach =
        &tiles.reach[static_cast<std::size_t>(t * tiles.across)];
    for (int c = 0; c < tiles.across; ++c) {
      if ((reach[c] & ~TileAt(tile_x0 + c, tile_y0 + t)) != 0) return false;
    }
  }
  return true;
}

bool CoverMap::CoverFull(Pixel corner, const SquareTiles& tiles) {
  const int tile_x0 = (corner.x >> kTileShift) + tiles.x0;
  const int tile_y0 = (corner.y >> kTileShift) + tiles.y0;
  bool grew = false;
  for (int t = 0; t < tiles.down; ++t) {
    const int tile_y = tile_y0 + t;
    if (tile_y < 0 || tile_y >= tiles_y_) continue;
    const std::uint64_t* full =
        &tiles.full[static_cast<std::size_t>(t * tiles.across)];
    for (int c = 0; c < tiles.across; ++c) {
      const int tile_x = tile_x0 + c;
      if (full[c] != 0 && tile_x >= 0 && tile_x < tiles_x_) {
        grew = CoverTile(tile_x, tile_y, full[c]) || grew;
      }
    }
  }
  return grew;
}

// The pixels a stroke touches in a tile row come from the part of the
// segment within its reach of those rows, widened by that reach.
bool CoverMap::HidesStroke(Pixel a, Pixel b, int width) const {
  const int reach = StrokeReach(width);
  const int y_lo = std::max(std::min(a.y, b.y) - reach, 0);
  const int y_hi = std::min(std::max(a.y, b.y) + reach, rows_ - 1);
  if (y_lo > y_hi) return true;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  // Multiplying by the inverse moves the ends by far less than the slack in
  // `reach`, and costs a fraction of two divisions a tile row.
  const double per_y = dy != 0 ? 1.0 / dy : 0.0;
  // Whether the pixels the stroke can touch in rows top .. bottom all lie
  // in full tiles (blocks, when `blocks`), or outside the raster.
  const auto full = [&](int top, int bottom, bool blocks, int row) {
    double t0 = 0.0;
    double t1 = 1.0;
    if (dy != 0) {
      const double from = (top - reach - a.y) * per_y;
      const double to = (bottom + reach - a.y) * per_y;
      t0 = std::max(t0, std::min(from, to));
      t1 = std::min(t1, std::max(from, to));
      if (t0 > t1) return true;
    }
    const double x_at_t0 = a.x + t0 * dx;
    const double x_at_t1 = a.x + t1 * dx;
    const int x0 =
        static_cast<int>(std::floor(std::min(x_at_t0, x_at_t1))) - reach;
    const int x1 =
        static_cast<int>(std::ceil(std::max(x_at_t0, x_at_t1))) + reach;
    if (x1 < 0 || x0 >= width_) return true;
    return blocks ? FullBlocks(row, x0, x1) : FullRange(row, x0, x1);
  };
  const int tile_lo = y_lo >> kTileShift;
  const int tile_hi = y_hi >> kTileShift;
  for (int block_y = tile_lo >> kBlockShift; block_y <= tile_hi >> kBlockShift;
       ++block_y) {
    const int first = std::max(block_y << kBlockShift, tile_lo);
    const int last = std::min(((block_y + 1) << kBlockShift) - 1, tile_hi);
    if (skip_blocks_ && full(first << kTileShift,
                             ((last + 1) << kTileShift) - 1, true, block_y)) {
      continue;
    }
    for (int tile_y = first; tile_y <= last; ++tile_y) {
      if (!full(tile_y << kTileShift, ((tile_y + 1) << kTileShift) - 1, false,
                tile_y)) {
        return false;
      }
    }
  }
  return true;
}

bool CoverMap::CoverRun(int y, int x0, int x1) {
  if (y < 0 || y >= rows_) return false;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_);
  const int shift = (y & (kTile - 1)) * kTile;
  bool grew = false;
  while (x0 < x1) {
    const int tile_x = x0 >> kTileShift;
    const int lo = x0 & (kTile - 1);
    const int hi = std::min(x1 - (tile_x << kTileShift), kTile) - 1;
    grew = CoverTile(tile_x, y >> kTileShift,
                     std::uint64_t{ByteBits(lo, hi)} << shift) ||
           grew;
    x0 = (tile_x + 1) << kTileShift;
  }
  return grew;
}

}  // namespace picture
