#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/style.h"

// The rule by which a colour goes onto an 8-bit RGB pixel, and solid runs
// of pixels: what the raster and the glyph blends below it share.
namespace picture {

// How strongly a colour goes onto a pixel: kSolid replaces the pixel, 0
// leaves it, and any weight w between moves every channel D towards the
// colour's channel S by floor(|S - D| * w / 256). Glyph coverage bytes are
// weights as they stand.
using Weight = std::uint8_t;
inline constexpr Weight kSolid = 255;

// The weight of an opacity: 255/256 or more is solid, 0 or less leaves the
// pixel, anything between is floor(opacity * 256).
[[nodiscard]] inline Weight WeightOf(double opacity) {
  if (opacity >= 255.0 / 256.0) return kSolid;
  if (opacity <= 0.0) return 0;
  // Truncation is the floor for a positive value.
  return static_cast<Weight>(opacity * 256.0);
}

// `under` after `over` was put onto it with weight `weight`.
[[nodiscard]] Rgb Blend(Rgb under, Rgb over, Weight weight);

// Sets the pixel at `pixel` (3 bytes, R, G, B) to `colour`.
inline void SetPixel(std::uint8_t* pixel, Rgb colour) {
  pixel[0] = colour.r;
  pixel[1] = colour.g;
  pixel[2] = colour.b;
}

// Puts `colour` with `weight` onto the pixel at `pixel` (3 bytes, R, G, B).
inline void BlendPixel(std::uint8_t* pixel, Rgb colour, Weight weight) {
  // Integer division truncates towards zero, which floors the size of the
  // move in both directions.
  pixel[0] = static_cast<std::uint8_t>(pixel[0] +
                                       (colour.r - pixel[0]) * weight / 256);
  pixel[1] = static_cast<std::uint8_t>(pixel[1] +
                                       (colour.g - pixel[1]) * weight / 256);
  pixel[2] = static_cast<std::uint8_t>(pixel[2] +
                                       (colour.b - pixel[2]) * weight / 256);
}

// Writes runs of whole pixels in one colour. Solid runs are the bulk of
// every picture and most are short (a link's run is a few pixels wide), so
// a run is written with a few overlapping 4-, 8- or 16-byte copies from a
// block holding the colour over and over: copies the compiler turns into
// single unaligned stores. Against three byte stores a pixel this writes
// runs of 5 pixels twice as fast, of 8 to 40 pixels three to five times as
// fast, a whole row 2.5 times (bench/stroke_bench, BM_SolidRuns). Any copy
// from the block at an offset with the same remainder modulo 3 as the
// destination's offset in the run puts the colour in place.
class SolidFill {
 public:
  explicit SolidFill(Rgb colour);
  // Sets `count` pixels starting at `out`; nothing when count <= 0.
  void operator()(std::uint8_t* out, int count) const {
    if (count <= 0) return;
    const std::size_t bytes = 3 * static_cast<std::size_t>(count);
    if (bytes >= 16) {
      FillWide(out, bytes);
    } else {
      FillNarrow(out, bytes);
    }
  }

 private:
  // REQUIRES: bytes >= 16, a multiple of 3.
  void FillWide(std::uint8_t* out, std::size_t bytes) const {
    std::size_t at = 0;
    for (; at + 48 <= bytes; at += 48) {
      std::memcpy(out + at, block_, 16);
      std::memcpy(out + at + 16, block_ + 16, 16);
      std::memcpy(out + at + 32, block_ + 32, 16);
    }
    if (at + 16 <= bytes) std::memcpy(out + at, block_, 16);
    if (at + 32 <= bytes) std::memcpy(out + at + 16, block_ + 16, 16);
    // bytes - 16 leaves 2 modulo 3.
    std::memcpy(out + bytes - 16, block_ + 2, 16);
  }
  // REQUIRES: bytes is 3, 6, 9, 12 or 15.
  void FillNarrow(std::uint8_t* out, std::size_t bytes) const {
    if (bytes >= 8) {
      std::memcpy(out, block_, 8);
      // bytes - 8 leaves 1 modulo 3.
      std::memcpy(out + bytes - 8, block_ + 1, 8);
    } else if (bytes == 6) {
      std::memcpy(out, block_, 4);
      std::memcpy(out + 2, block_ + 2, 4);
    } else {
      std::memcpy(out, block_, 2);
      out[2] = block_[2];
    }
  }

  static constexpr int kBlockPixels = 16;
  std::uint8_t block_[3 * kBlockPixels];
};

}  // namespace picture
