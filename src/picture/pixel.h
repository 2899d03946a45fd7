#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/style.h"

// How a colour goes onto an 8-bit RGB pixel (the blend) and how a shape's
// depths or coverage become a weight, written once as scalar functions: the
// contract every vector form in the blitter must equal. And solid runs.
namespace picture {

// How strongly a colour goes onto a pixel: kSolid replaces the pixel, 0
// leaves it, and any weight w between moves every channel D towards the
// colour's channel S by floor(|S - D| * w / 256). Glyph coverage bytes are
// weights as they stand.
using Weight = std::uint8_t;
inline constexpr Weight kSolid = 255;

// Opacities and depths in units of 1/kDepthOne. A depth is a pixel's
// distance inside one of a shape's sides plus one half: a pixel a whole
// pixel deep or more in a side is not faded by it, one at depth 0 or less
// is untouched.
inline constexpr int kDepthShift = 16;
inline constexpr std::int64_t kDepthOne = std::int64_t{1} << kDepthShift;
// The least opacity that is solid: 255/256.
inline constexpr std::int64_t kSolidOpacity = kDepthOne - kDepthOne / 256;

// The weight rule, which every other way to a weight calls and every
// vector form must equal: the weight of an opacity of 0 to kDepthOne is
// kSolid from kSolidOpacity on, floor(opacity * 256) below.
[[nodiscard]] constexpr Weight WeightOfOpacity(std::int64_t opacity) {
  if (opacity >= kSolidOpacity) return kSolid;
  return static_cast<Weight>(opacity >> (kDepthShift - 8));
}

// An opacity after one more side fades it, the pixel `depth` deep in that
// side: a pixel deep or more leaves it, 0 or less clears it, any depth
// between scales it, floored to 1/kDepthOne.
[[nodiscard]] constexpr std::int64_t OpacityTimesSide(std::int64_t opacity,
                                                      std::int64_t depth) {
  if (depth >= kDepthOne) return opacity;
  return depth <= 0 ? 0 : opacity * depth >> kDepthShift;
}

// The weight of a pixel with these depths inside the sides of a shape: the
// product of the sides' opacities.
[[nodiscard]] inline Weight WeightOfDepths(const std::int64_t* depths,
                                           int count) {
  std::int64_t opacity = kDepthOne;
  for (int k = 0; k < count; ++k) {
    opacity = OpacityTimesSide(opacity, depths[k]);
  }
  return WeightOfOpacity(opacity);
}

// The weight of a pixel `depth` deep inside the one side that fades it:
// WeightOfDepths of that depth alone.
[[nodiscard]] constexpr Weight WeightOfDepth(std::int64_t depth) {
  return depth <= 0 ? Weight{0} : WeightOfOpacity(std::min(depth, kDepthOne));
}

// The weight of an opacity given as a fraction: 255/256 or more is solid,
// 0 or less leaves the pixel, anything between is floor(opacity * 256).
// Scaling by a power of two is exact, and floor(floor(a * 2^16) / 2^8) is
// floor(a * 2^8), so this is the rule above on the fraction's fixed point.
[[nodiscard]] inline Weight WeightOf(double opacity) {
  if (opacity <= 0.0) return 0;
  // Truncation is the floor for a positive value.
  return WeightOfOpacity(static_cast<std::int64_t>(
      std::min(opacity, 1.0) * static_cast<double>(kDepthOne)));
}

// A weight as the vector blends take it, a move of 0 to 256 out of 256:
// kSolid moves a channel all the way to the colour, as setting it does, so
// full coverage is 256 there and nowhere else is a weight made one.
[[nodiscard]] constexpr std::uint16_t LaneOf(Weight weight) {
  return weight == kSolid ? 256 : weight;
}

// One side's depths along a row: `depth` in the first pixel, `step` more in
// each pixel on.
struct Ramp {
  std::int64_t depth;
  std::int64_t step;

  [[nodiscard]] Ramp At(std::int64_t pixels_on) const {
    return {depth + step * pixels_on, step};
  }
};

// `under` after `over` was put onto it with weight `weight`.
[[nodiscard]] Rgb Blend(Rgb under, Rgb over, Weight weight);

// Sets the pixel at `pixel` (3 bytes, R, G, B) to `colour`.
inline void SetPixel(std::uint8_t* pixel, Rgb colour) {
  pixel[0] = colour.r;
  pixel[1] = colour.g;
  pixel[2] = colour.b;
}

// Moves `pixel` towards `colour` by `move` out of 256: the rule for every
// weight but kSolid, which sets, and for LaneOf of any weight.
inline void BlendPixel(std::uint8_t* pixel, Rgb colour, std::uint16_t move) {
  // Integer division truncates towards zero, which floors the size of the
  // move in both directions.
  pixel[0] =
      static_cast<std::uint8_t>(pixel[0] + (colour.r - pixel[0]) * move / 256);
  pixel[1] =
      static_cast<std::uint8_t>(pixel[1] + (colour.g - pixel[1]) * move / 256);
  pixel[2] =
      static_cast<std::uint8_t>(pixel[2] + (colour.b - pixel[2]) * move / 256);
}

// Puts `colour` with `weight` onto the pixel at `pixel` by the rule above.
inline void PutWeighted(std::uint8_t* pixel, Rgb colour, Weight weight) {
  if (weight == kSolid) {
    SetPixel(pixel, colour);
  } else if (weight != 0) {
    BlendPixel(pixel, colour, weight);
  }
}

// A colour over and over, 16 pixels from a pixel's start: the bytes that
// solid runs are copied from. Any 16 bytes from offset 16p start with
// channel p % 3.
struct RepeatedColour {
  static constexpr int kPixels = 16;
  explicit RepeatedColour(Rgb colour);
  alignas(16) std::uint8_t bytes[3 * kPixels];
};

// Writes runs of whole pixels in one colour. Solid runs are the bulk of
// every picture and most are short (a link's is a few pixels), so a run is
// a few overlapping 4-, 8- or 16-byte copies from a block repeating the
// colour, each of which the compiler makes one unaligned store. Against
// three byte stores a pixel (bench/stroke_bench, BM_SolidRuns): runs of 5
// pixels 2x as fast, of 8 to 40 pixels 3x to 5x, a whole row 2.5x. A copy
// from a block offset with the same remainder modulo 3 as the destination's
// offset in the run puts the colour in place.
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
      std::memcpy(out + at, colour_.bytes, 16);
      std::memcpy(out + at + 16, colour_.bytes + 16, 16);
      std::memcpy(out + at + 32, colour_.bytes + 32, 16);
    }
    if (at + 16 <= bytes) std::memcpy(out + at, colour_.bytes, 16);
    if (at + 32 <= bytes) std::memcpy(out + at + 16, colour_.bytes + 16, 16);
    // bytes - 16 leaves 2 modulo 3.
    std::memcpy(out + bytes - 16, colour_.bytes + 2, 16);
  }
  // REQUIRES: bytes is 3, 6, 9, 12 or 15.
  void FillNarrow(std::uint8_t* out, std::size_t bytes) const {
    if (bytes >= 8) {
      std::memcpy(out, colour_.bytes, 8);
      // bytes - 8 leaves 1 modulo 3.
      std::memcpy(out + bytes - 8, colour_.bytes + 1, 8);
    } else if (bytes == 6) {
      std::memcpy(out, colour_.bytes, 4);
      std::memcpy(out + 2, colour_.bytes + 2, 4);
    } else {
      std::memcpy(out, colour_.bytes, 2);
      out[2] = colour_.bytes[2];
    }
  }

  RepeatedColour colour_;
};

}  // namespace picture
