#include "picture/cover_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>

#include "picture/shapes.h"

namespace picture {

CoverMap::CoverMap(int width, int rows, bool skip_bands)
    : width_(width),
      rows_(rows),
      tiles_x_((width + kTile - 1) >> kTileShift),
      tiles_y_((rows + kTile - 1) >> kTileShift),
      tiles_(static_cast<std::size_t>(tiles_x_) *
             static_cast<std::size_t>(tiles_y_)),
      skip_bands_(skip_bands),
      words_per_row_((tiles_x_ + 63) / 64) {
  // A band of each length 1, 2, 4 ... up to the raster's tile rows starts
  // at every tile row.
  const auto levels =
      static_cast<int>(std::bit_width(static_cast<unsigned>(tiles_y_)));
  levels_ = std::max(levels, 1);
  bands_.resize(static_cast<std::size_t>(levels_) *
                static_cast<std::size_t>(tiles_y_) *
                static_cast<std::size_t>(words_per_row_));
  Clear();
}

namespace {

// Whether bits first .. last (inclusive) of a row of words are all set. A
// row of the picture's 100 tile columns is two words, so the ends' words
// are asked first and the middle ones only on wider rasters. Inline, as is
// the band test below: a link asks 4 or 5 bands, and the calls were a
// fifth of its cost (callgrind, cover test of random-100000-3-40, 218 M ->
// 165 M instructions).
__attribute__((always_inline)) inline bool AllSet(const std::uint64_t* words,
                                                  int first, int last) {
  const int first_word = first >> 6;
  const int last_word = last >> 6;
  const std::uint64_t head = ~std::uint64_t{0} << (first & 63);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (last & 63));
  if (first_word == last_word) {
    return (words[first_word] & head & tail) == (head & tail);
  }
  if ((words[first_word] & head) != head || (words[last_word] & tail) != tail) {
    return false;
  }
  for (int word = first_word + 1; word < last_word; ++word) {
    if (words[word] != ~std::uint64_t{0}) return false;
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

void CoverMap::MarkFull(int tile_x, int tile_y) {
  const std::size_t word = static_cast<std::size_t>(tile_x / 64);
  const std::uint64_t bit = std::uint64_t{1} << (tile_x % 64);
  bands_[BandAt(0, tile_y) + word] |= bit;
  // Bands that start at rows changed_lo .. changed_hi of the level below
  // took this column in, and only bands that hold one of them as a half can
  // fill in turn.
  int changed_lo = tile_y;
  int changed_hi = tile_y;
  for (int level = 1; level < levels_; ++level) {
    const int half = 1 << (level - 1);
    int lo = INT_MAX;
    int hi = INT_MIN;
    // Only bands within the raster's tile rows are asked.
    const int last_band = std::min(changed_hi, tiles_y_ - 2 * half);
    for (int band = std::max(changed_lo - half, 0); band <= last_band; ++band) {
      std::uint64_t& word_of_band = bands_[BandAt(level, band) + word];
      if ((word_of_band & bit) != 0) continue;
      const bool full =
          (bands_[BandAt(level - 1, band) + word] & bit) != 0 &&
          (bands_[BandAt(level - 1, band + half) + word] & bit) != 0;
      if (!full) continue;
      word_of_band |= bit;
      lo = std::min(lo, band);
      hi = std::max(hi, band);
    }
    if (lo > hi) return;
    changed_lo = lo;
    changed_hi = hi;
  }
}

bool CoverMap::CoverTile(int tile_x, int tile_y, std::uint64_t bits) {
  std::uint64_t& tile =
      tiles_[static_cast<std::size_t>(tile_y * tiles_x_ + tile_x)];
  if ((bits & ~tile) == 0) return false;
  tile |= bits;
  if (tile == ~std::uint64_t{0}) MarkFull(tile_x, tile_y);
  return true;
}

void CoverMap::Clear() {
  std::fill(tiles_.begin(), tiles_.end(), std::uint64_t{0});
  std::fill(bands_.begin(), bands_.end(), std::uint64_t{0});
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

// The pixels a stroke touches in a band of tile rows are those its bounds
// give for the rows.
bool CoverMap::HidesStroke(Pixel a, Pixel b, int width) const {
  const StrokeBounds bounds(a, b, width);
  const int y_lo = std::max(bounds.first_row(), 0);
  const int y_hi = std::min(bounds.last_row(), rows_ - 1);
  if (y_lo > y_hi) return true;
  const int tile_lo = y_lo >> kTileShift;
  const int tile_hi = y_hi >> kTileShift;
  // Whether the stroke's pixels in the tile rows of the band of `level`
  // from tile row `tile_y` lie in columns full all down the band, or
  // outside the raster.
  const auto full = [&](int level, int tile_y) __attribute__((always_inline)) {
    const int y0 = std::max(tile_y << kTileShift, y_lo);
    const int y1 = std::min(((tile_y + (1 << level)) << kTileShift) - 1, y_hi);
    const StrokeBounds::Columns columns = bounds.InRows(y0, y1);
    if (columns.empty() || columns.x1 < 0 || columns.x0 >= width_) return true;
    const int first = std::max(columns.x0, 0);
    const int last = std::min(columns.x1, width_ - 1);
    return AllSet(&bands_[BandAt(level, tile_y)], first >> kTileShift,
                  last >> kTileShift);
  };
  if (!skip_bands_) {
    for (int tile_y = tile_lo; tile_y <= tile_hi; ++tile_y) {
      if (!full(0, tile_y)) return false;
    }
    return true;
  }
  // Any stretch of tile rows is the union of two bands of the same length,
  // one from each end. Where one of them cannot tell, the rows the other
  // does not hold are asked again with shorter bands, whose columns are
  // fewer; where neither can, the stretch is halved, first half first.
  struct Stretch {
    int lo;
    int hi;
  };
  // A halving leaves one stretch waiting, and a stretch of tile rows halves
  // 31 times at most.
  std::array<Stretch, 64> pending;
  std::size_t count = 0;
  pending[count++] = {tile_lo, tile_hi};
  while (count > 0) {
    const Stretch stretch = pending[--count];
    const int level = static_cast<int>(std::bit_width(
                          static_cast<unsigned>(stretch.hi - stretch.lo + 1))) -
                      1;
    const int last = stretch.hi - (1 << level) + 1;
    const bool first_full = full(level, stretch.lo);
    const bool last_full = last == stretch.lo ? first_full : full(level, last);
    if (first_full && last_full) continue;
    if (stretch.lo == stretch.hi) return false;
    // Rows that a full band holds need no second look.
    if (first_full) {
      pending[count++] = {stretch.lo + (1 << level), stretch.hi};
    } else if (last_full) {
      pending[count++] = {stretch.lo, last - 1};
    } else {
      const int mid = stretch.lo + (stretch.hi - stretch.lo) / 2;
      pending[count++] = {mid + 1, stretch.hi};
      pending[count++] = {stretch.lo, mid};
    }
  }
  return true;
}

bool CoverMap::CoversRow(int y, int x0, int x1) const {
  if (y < 0 || y >= rows_) return true;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_ - 1);
  if (x0 > x1) return true;
  const auto shift = static_cast<unsigned>((y & (kTile - 1)) * kTile);
  const std::uint64_t* row =
      &tiles_[static_cast<std::size_t>((y >> kTileShift) * tiles_x_)];
  const int first = x0 >> kTileShift;
  const int last = x1 >> kTileShift;
  const auto open = [&](int tile_x, std::uint8_t bits) {
    return (~row[tile_x] >> shift & bits) != 0;
  };
  if (first == last) {
    return !open(first, ByteBits(x0 & (kTile - 1), x1 & (kTile - 1)));
  }
  if (open(first, ByteBits(x0 & (kTile - 1), kTile - 1)) ||
      open(last, ByteBits(0, x1 & (kTile - 1)))) {
    return false;
  }
  for (int tile_x = first + 1; tile_x < last; ++tile_x) {
    if (open(tile_x, 0xff)) return false;
  }
  return true;
}

bool CoverMap::FullTiles(int tile_y, int x0, int x1) const {
  if (tile_y < 0 || tile_y >= tiles_y_) return true;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_ - 1);
  if (x0 > x1) return true;
  return AllSet(&bands_[BandAt(0, tile_y)], x0 >> kTileShift, x1 >> kTileShift);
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
