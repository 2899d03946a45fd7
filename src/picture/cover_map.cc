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

CoverMap::CoverMap(int width, int rows, bool skip_blocks)
    : width_(width),
      rows_(rows),
      tiles_x_((width + kTile - 1) >> kTileShift),
      tiles_y_((rows + kTile - 1) >> kTileShift),
      bits_(static_cast<std::size_t>(tiles_x_) *
            static_cast<std::size_t>(tiles_y_ * kTile)),
      counts_(static_cast<std::size_t>(tiles_x_) *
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

}  // namespace

void CoverMap::Add(int tile_x, int tile_y, int added) {
  std::uint8_t& count =
      counts_[static_cast<std::size_t>(tile_y * tiles_x_ + tile_x)];
  count = static_cast<std::uint8_t>(count + added);
  if (count == kTilePixels) {
    full_[static_cast<std::size_t>(tile_y * words_per_row_ + tile_x / 64)] |=
        std::uint64_t{1} << (tile_x % 64);
    AddFullTile(tile_x >> kBlockShift, tile_y >> kBlockShift, 1);
  }
}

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

void CoverMap::Clear() {
  std::fill(bits_.begin(), bits_.end(), std::uint8_t{0});
  std::fill(counts_.begin(), counts_.end(), std::uint8_t{0});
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

// The pixels a stroke touches in a tile row, or a block row, are those its
// bounds give for the rows.
bool CoverMap::HidesStroke(Pixel a, Pixel b, int width) const {
  const StrokeBounds bounds(a, b, width);
  const int y_lo = std::max(bounds.first_row(), 0);
  const int y_hi = std::min(bounds.last_row(), rows_ - 1);
  if (y_lo > y_hi) return true;
  // Whether the pixels the stroke can touch in rows top .. bottom all lie
  // in full tiles (blocks, when `blocks`), or outside the raster.
  const auto full = [&](int top, int bottom, bool blocks, int row) {
    const StrokeBounds::Columns columns = bounds.InRows(top, bottom);
    if (columns.empty() || columns.x1 < 0 || columns.x0 >= width_) return true;
    return blocks ? FullBlocks(row, columns.x0, columns.x1)
                  : FullRange(row, columns.x0, columns.x1);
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
