#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "picture/pixel.h"
#include "picture/style.h"

namespace picture {

// How far past a raster's last row its pixel memory reaches: a vector
// blend of 16 bytes starting at the last pixel.
inline constexpr std::size_t kRasterReach = 24;

// Pixel memory from the heap like everything else (the run prepares the
// heap in src/main/memory.cc): zeroed, or with `zeroed` false left as the
// heap gives it, to be written before it is read.
class PixelBuffer {
 public:
  explicit PixelBuffer(std::size_t size, bool zeroed = true)
      : data_(zeroed ? std::make_unique<std::uint8_t[]>(size)
                     : std::make_unique_for_overwrite<std::uint8_t[]>(size)),
        size_(size) {}

  [[nodiscard]] std::uint8_t* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// A horizontal band of a canvas, or the whole of one. Pixel layout: 3 bytes
// a pixel, R, G, B; `width` pixels a row, left to right; rows top to bottom,
// each right after the one before (stride 3 * width, no padding). The
// band's first row is canvas row `first_row`. Drawing calls take canvas
// coordinates and silently drop what falls outside the band, so a band
// drawn with the same calls as a whole canvas holds that canvas's rows. The
// memory reaches kRasterReach bytes past the last row, which vector blends
// may read and rewrite unchanged. The raster only holds pixels; the blitter
// (picture/blitter.h) writes them.
class Raster {
 public:
  // Rows start black.
  Raster(int width, int rows, int first_row = 0);
  // Rows start unspecified, for a raster filled whole before any row is
  // read: the graph's rows are 2 MB for the example, and zeroing them
  // first was 5 % of its instructions (callgrind).
  [[nodiscard]] static Raster Unfilled(int width, int rows);

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] int first_row() const { return first_row_; }
  [[nodiscard]] int end_row() const { return first_row_ + rows_; }

  // REQUIRES: first_row() <= y < end_row().
  [[nodiscard]] std::span<const std::uint8_t> Row(int y) const {
    return {pixels_.data() + RowOffset(y), RowBytes()};
  }

  // Moves the band down to start at canvas row `first_row` (not above the
  // current first row), keeping the pixels of the rows it still covers; the
  // rows it newly covers hold stale pixels until rewritten.
  void Scroll(int first_row);

 private:
  // Writable pixels for the blitter alone, so that every write to a band
  // goes through the one place that knows the layout and the blend.
  friend class Blitter;
  friend class BandPixels;
  // REQUIRES: 0 <= x < width(), first_row() <= y < end_row().
  [[nodiscard]] std::uint8_t* PixelAt(int x, int y) {
    return pixels_.data() + RowOffset(y) + 3 * static_cast<std::size_t>(x);
  }
  [[nodiscard]] std::size_t RowBytes() const {
    return 3 * static_cast<std::size_t>(width_);
  }
  [[nodiscard]] std::size_t RowOffset(int y) const {
    return static_cast<std::size_t>(y - first_row_) * RowBytes();
  }
  Raster(int width, int rows, int first_row, bool zeroed);

  int width_;
  int rows_;
  int first_row_;
  PixelBuffer pixels_;
};

}  // namespace picture
