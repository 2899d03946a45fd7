#include "picture/cover_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>

#include "picture/shapes.h"

namespace picture {
namespace {

// Set bits of every byte: the portable build has no population count
// instruction, and the library call costs more than the table.
constexpr auto kBitCounts = [] {
  std::array<std::uint8_t, 256> counts{};
  for (unsigned i = 0; i < 256; ++i) {
    counts[i] = static_cast<std::uint8_t>(std::popcount(i));
  }
  return counts;
}();

}  // namespace

CoverMap::CoverMap(int width, int rows, bool skip_bands)
    : width_(width),
      rows_(rows),
      tiles_x_((width + kTile - 1) >> kTileShift),
      tiles_y_((rows + kTile - 1) >> kTileShift),
      bits_(static_cast<std::size_t>(tiles_x_) *
            static_cast<std::size_t>(tiles_y_ * kTile)),
      counts_(static_cast<std::size_t>(tiles_x_) *
              static_cast<std::size_t>(tiles_y_)),
      skip_bands_(skip_bands),
      words_per_row_((tiles_x_ + 63) / 64) {
  // A band of each length 1, 2, 4 ... up to the raster's tile rows starts
  // at every tile row.
  const int levels = std::bit_width(static_cast<unsigned>(tiles_y_));
  bands_.resize(static_cast<std::size_t>(std::max(levels, 1)) *
                static_cast<std::size_t>(tiles_y_) *
                static_cast<std::size_t>(words_per_row_));
  levels_ = std::max(levels, 1);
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

}  // namespace

void CoverMap::Add(int tile_x, int tile_y, int added) {
  std::uint8_t& count =
      counts_[static_cast<std::size_t>(tile_y * tiles_x_ + tile_x)];
  count = static_cast<std::uint8_t>(count + added);
  if (count == kTilePixels) MarkFull(tile_x, tile_y);
}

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

void CoverMap::Clear() {
  std::fill(bits_.begin(), bits_.end(), std::uint8_t{0});
  std::fill(counts_.begin(), counts_.end(), std::uint8_t{0});
  std::fill(bands_.begin(), bands_.end(), std::uint64_t{0});
  // The tiles' parts beyond the raster start covered, so that a tile on the
  // edge can be full.
  const int padded_width = tiles_x_ * kTile;
  const int padded_rows = tiles_y_ * kTile;
  for (int y = 0; y < padded_rows; ++y) {
    const int x0 = y < rows_ ? width_ : 0;
    for (int x = x0; x < padded_width; ++x) {
      const int tile_x = x >> kTileShift;
      bits_[static_cast<std::size_t>(y * tiles_x_ + tile_x)] |=
          static_cast<std::uint8_t>(1u << (x & (kTile - 1)));
      Add(tile_x, y >> kTileShift, 1);
    }
  }
}

bool CoverMap::FullRange(int tile_y, int x0, int x1) const {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_ - 1);
  return AllSet(&bands_[BandAt(0, tile_y)], x0 >> kTileShift, x1 >> kTileShift);
}

bool CoverMap::CoversRow(int y, int x0, int x1) const {
  if (y < 0 || y >= rows_) return true;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_);
  if (x0 >= x1) return true;
  const std::uint8_t* row = &bits_[static_cast<std::size_t>(y * tiles_x_)];
  const int first = x0 >> kTileShift;
  const int last = (x1 - 1) >> kTileShift;
  const auto head = static_cast<std::uint8_t>(0xffU << (x0 & (kTile - 1)));
  const auto tail = static_cast<std::uint8_t>(
      0xffU >> (kTile - 1 - ((x1 - 1) & (kTile - 1))));
  if (first == last) {
    const auto mask = static_cast<std::uint8_t>(head & tail);
    return (row[first] & mask) == mask;
  }
  if ((row[first] & head) != head || (row[last] & tail) != tail) return false;
  for (int cell = first + 1; cell < last; ++cell) {
    if (row[cell] != 0xffU) return false;
  }
  return true;
}

bool CoverMap::HidesRows(Pixel origin, std::span<const RowReach> rows) const {
  for (std::size_t begin = 0; begin < rows.size();) {
    const int tile_y = (origin.y + rows[begin].y) >> kTileShift;
    std::size_t end = begin;
    int x0 = INT_MAX;
    int x1 = INT_MIN;
    for (;
         end < rows.size() && (origin.y + rows[end].y) >> kTileShift == tile_y;
         ++end) {
      x0 = std::min(x0, rows[end].x0);
      x1 = std::max(x1, rows[end].x1);
    }
    x0 += origin.x;
    x1 += origin.x;
    const bool outside =
        tile_y < 0 || tile_y >= tiles_y_ || x1 <= 0 || x0 >= width_ || x0 >= x1;
    if (!outside && !FullRange(tile_y, x0, x1 - 1)) {
      for (std::size_t k = begin; k < end; ++k) {
        if (!CoversRow(origin.y + rows[k].y, origin.x + rows[k].x0,
                       origin.x + rows[k].x1)) {
          return false;
        }
      }
    }
    begin = end;
  }
  return true;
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
    const int level =
        std::bit_width(static_cast<unsigned>(stretch.hi - stretch.lo + 1)) - 1;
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

void CoverMap::CoverRun(int y, int x0, int x1) {
  if (y < 0 || y >= rows_) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_);
  const std::size_t row = static_cast<std::size_t>(y * tiles_x_);
  while (x0 < x1) {
    const int tile_x = x0 >> kTileShift;
    const int lo = x0 & (kTile - 1);
    const int hi = std::min(x1 - (tile_x << kTileShift), kTile);
    const auto bits = static_cast<std::uint8_t>(((1u << (hi - lo)) - 1u) << lo);
    std::uint8_t& cell = bits_[row + static_cast<std::size_t>(tile_x)];
    const std::uint8_t added = kBitCounts[bits & ~cell & 0xffU];
    cell |= bits;
    if (added != 0) Add(tile_x, y >> kTileShift, added);
    x0 = (tile_x + 1) << kTileShift;
  }
}

}  // namespace picture
