#include "picture/blitter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

// Compiled once per instruction set, each time into its own namespace.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "picture/blitter.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace picture {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// The scalar rules pixel by pixel: the scalar target's way, and every
// target's where depths leave 32-bit lanes.
void RampsPixelByPixel(std::uint8_t* out, int count, Ramp a, Ramp b,
                       Rgb colour) {
  for (int i = 0; i < count; ++i) {
    PutWeighted(out + 3 * i, colour,
                RampWeight(std::min(a.At(i).depth, b.At(i).depth)));
  }
}
void DepthsPixelByPixel(std::uint8_t* out, int count, const Ramp* sides,
                        int sides_count, Rgb colour) {
  for (int i = 0; i < count; ++i) {
    std::int64_t depths[4];
    for (int k = 0; k < sides_count; ++k) depths[k] = sides[k].At(i).depth;
    PutWeighted(out + 3 * i, colour, WeightOfDepths(depths, sides_count));
  }
}

#if HWY_TARGET == HWY_SCALAR

class StrokeBlit {
 public:
  StrokeBlit(Raster& raster, const Stroke& stroke, Rgb colour)
      : raster_(raster), colour_(colour) {
    for (int i = 0; i < 4; ++i) steps_[i] = stroke.DepthStep(i);
  }
  void Row(int y, int x0, int x1, const std::int64_t* depths) {
    Ramp sides[4];
    for (int i = 0; i < 4; ++i) sides[i] = Ramp{depths[i], steps_[i]};
    DepthsPixelByPixel(raster_.PixelAt(x0, y), x1 - x0, sides, 4, colour_);
  }
  void Middle(Stroke::MiddleRows rows) {
    for (; rows.y() < rows.y_end(); rows.Next()) {
      const Stroke::MiddleRows::Row row = rows.At();
      if (row.x0 >= row.x1) continue;
      RampsPixelByPixel(raster_.PixelAt(row.x0, rows.y()), row.x1 - row.x0,
                        row.left, row.right, colour_);
    }
  }

 private:
  Raster& raster_;
  Rgb colour_;
  std::int64_t steps_[4];
};

class GlyphBlit {
 public:
  explicit GlyphBlit(Rgb colour) : colour_(colour) {}
  void Span(std::uint8_t* out, const std::uint16_t* lanes, int count,
            bool /*cut*/) const {
    // As in the vector kernels, a lane of 255 blends; it is not kSolid.
    for (int i = 0; i < count; ++i) {
      const std::uint16_t lane = lanes[3 * i];
      if (lane == 256) {
        SetPixel(out + 3 * i, colour_);
      } else if (lane != 0) {
        BlendPixel(out + 3 * i, colour_, static_cast<Weight>(lane));
      }
    }
  }

 private:
  Rgb colour_;
};

#else

// Strokes take 8 pixels a step (a link's row averages 8 pixels): 32-bit
// depths and weights, one vector of 8 lanes on 256-bit targets, two of 4
// on 128-bit ones; the step's 24 bytes blend as 16 + 8, or as 3 x 8.
// Glyph spans take blocks of at most 16 bytes: a blended span is a few
// blocks long, so wider vectors would mostly blend zero weights.
using D32 = hn::CappedTag<std::int32_t, 8>;
using V32 = hn::Vec<D32>;
using DPixels = hn::CappedTag<std::int16_t, 8>;
using VPixels = hn::Vec<DPixels>;
using DHead = hn::CappedTag<std::uint16_t, 16>;
using DTail = hn::CappedTag<std::uint16_t, 8>;
using GlyphD16 = hn::CappedTag<std::uint16_t, 16>;
using GlyphD8 = hn::Rebind<std::uint8_t, GlyphD16>;
using GlyphV16 = hn::Vec<GlyphD16>;

constexpr int kStepPixels = 8;
constexpr int kParts = kStepPixels / static_cast<int>(hn::MaxLanes(D32()));
constexpr int kHeadLanes = static_cast<int>(hn::MaxLanes(DHead()));

// BlendPixel's rule in 16-bit lanes: pixel bytes `d` towards colour bytes
// `c` by weights `w` (0 to 256) give each byte's move, modulo 256, in its
// lane's high byte. (S - D) * w holds the move rounded down there; adding
// the high byte of S - D, 255 just where S < D, rounds a move down the
// scale up instead, towards zero. Bits lost above the lane leave the move
// modulo 256, all that adding it to a byte needs.
template <class V>
HWY_INLINE V BlendLanes(V d, V c, V w) {
  const auto diff = hn::Sub(c, d);
  return hn::Add(hn::Mul(diff, w), hn::ShiftRight<8>(diff));
}

// Within each 128-bit block, the high bytes of its 16-bit lanes first.
alignas(64) constexpr std::uint8_t kHighBytes[32] = {
    1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11, 13, 15,
    1, 3, 5, 7, 9, 11, 13, 15, 1, 3, 5, 7, 9, 11, 13, 15};
// The first halves of two 128-bit blocks, as 32-bit lanes.
alignas(64) constexpr std::int32_t kFirstHalves[8] = {0, 1, 4, 5, 0, 1, 4, 5};

// The high byte of each 16-bit lane of `v`, in order, as Lanes(d) bytes.
template <class D>
HWY_INLINE auto HighBytes(D d, hn::Vec<D> v) {
  static_assert(hn::MaxLanes(d) <= 16);
  const hn::Repartition<std::uint8_t, D> bytes;
  const auto in_blocks =
      hn::TableLookupBytes(hn::BitCast(bytes, v), hn::Load(bytes, kHighBytes));
  if constexpr (hn::MaxLanes(d) > 8) {
    const hn::Repartition<std::int32_t, D> d32;
    return hn::LowerHalf(hn::BitCast(
        bytes, hn::TableLookupLanes(hn::BitCast(d32, in_blocks),
                                    hn::SetTableIndices(d32, kFirstHalves))));
  } else {
    return hn::LowerHalf(in_blocks);
  }
}

// The bytes at `at` blended towards `colour` by `weights`, one a byte.
// Adding the moves modulo 256 is exact: every sum is a byte.
template <class D>
HWY_INLINE void BlendBytes(D d, std::uint8_t* at, hn::Vec<D> colour,
                           hn::Vec<D> weights) {
  const hn::Rebind<std::uint8_t, D> d8;
  const auto bytes = hn::LoadU(d8, at);
  const auto moves = BlendLanes(hn::PromoteTo(d, bytes), colour, weights);
  hn::StoreU(hn::Add(bytes, HighBytes(d, moves)), d8, at);
}

// One side's depths over the 8 pixels of a step.
struct Eight {
  V32 part[kParts];
};

// Depths `depth` in the first pixel, `lanes` (each lane's pixel times the
// step) further in the others.
HWY_INLINE Eight EightFrom(std::int64_t depth, const Eight& lanes) {
  const V32 first = hn::Set(D32(), static_cast<std::int32_t>(depth));
  Eight eight;
  for (int p = 0; p < kParts; ++p)
    eight.part[p] = hn::Add(first, lanes.part[p]);
  return eight;
}

HWY_INLINE void Advance(Eight& eight, V32 by) {
  for (int p = 0; p < kParts; ++p) eight.part[p] = hn::Add(eight.part[p], by);
}

// Each lane's pixel times `step`.
HWY_INLINE Eight LaneSteps(std::int64_t step) {
  const D32 d;
  const auto step32 = static_cast<std::int32_t>(step);
  const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
  Eight eight;
  for (int p = 0; p < kParts; ++p) {
    eight.part[p] = hn::Mul(hn::Iota(d, p * lanes), hn::Set(d, step32));
  }
  return eight;
}

// The 8 lanes of `parts` as 16-bit lanes.
template <class D>
HWY_INLINE VPixels Demote8(D d, const hn::Vec<D>* parts) {
  const DPixels dp;
  if constexpr (hn::MaxLanes(d) == kStepPixels) {
    return hn::DemoteTo(dp, parts[0]);
  } else {
    const hn::Rebind<std::int16_t, D> half;
    return hn::Combine(dp, hn::DemoteTo(half, parts[1]),
                       hn::DemoteTo(half, parts[0]));
  }
}

// The 8 pixels' lane weights (0 to 256) from 32-bit weights of 0 to 255:
// solid 255 becomes 256 for the blend.
HWY_INLINE VPixels PixelWeights(const V32* weights) {
  const D32 d;
  V32 lanes[kParts];
  for (int p = 0; p < kParts; ++p) {
    lanes[p] = hn::Sub(weights[p],
                       hn::VecFromMask(d, hn::Eq(weights[p], hn::Set(d, 255))));
  }
  return Demote8(d, lanes);
}

// The 8 pixels' lane weights: RampWeight of the lesser of depths `a` and
// `b`, taken in 32-bit lanes when one vector holds all 8. Split over two,
// the depths are first saturated to 16 bits (keeping their order), so the
// lesser and the clamp take 16-bit lanes, which every 128-bit instruction
// set has.
template <class D>
HWY_INLINE VPixels LesserWeights(D d, const Eight& a, const Eight& b) {
  if constexpr (hn::MaxLanes(d) == kStepPixels) {
    const V32 weights = hn::Min(
        hn::Max(hn::ShiftRight<kDepthShift - 8>(hn::Min(a.part[0], b.part[0])),
                hn::Zero(d)),
        hn::Set(d, 255));
    return PixelWeights(&weights);
  } else {
    const DPixels dp;
    V32 a_parts[kParts], b_parts[kParts];
    for (int p = 0; p < kParts; ++p) {
      a_parts[p] = hn::ShiftRight<kDepthShift - 8>(a.part[p]);
      b_parts[p] = hn::ShiftRight<kDepthShift - 8>(b.part[p]);
    }
    const VPixels weights =
        hn::Min(hn::Max(hn::Min(Demote8(d, a_parts), Demote8(d, b_parts)),
                        hn::Zero(dp)),
                hn::Set(dp, 255));
    return hn::Sub(weights,
                   hn::VecFromMask(dp, hn::Eq(weights, hn::Set(dp, 255))));
  }
}

// The 8 weights in each 128-bit block of a vector for `d`.
template <class D>
HWY_INLINE hn::Vec<D> InEveryBlock(D d, hn::Vec<DTail> weights) {
  if constexpr (hn::MaxLanes(d) == 2 * hn::MaxLanes(DTail())) {
    return hn::Combine(d, weights, weights);
  } else {
    return weights;
  }
}

// Lanes from `left` on weighed 0.
HWY_INLINE VPixels KeepFirst(int left, VPixels weights) {
  const DPixels d;
  return hn::IfThenElseZero(
      hn::Lt(hn::Iota(d, 0), hn::Set(d, static_cast<std::int16_t>(left))),
      weights);
}

// The most pixels a span weighs in 32-bit lanes: a step is at most
// kDepthOne, so 2^12 pixels on from a depth below 2^28 it is below 2^29.
constexpr int kMostLanePixels = (1 << 12) - 3 * 16;

// Whether a side's depths from `depth` on fit 32-bit lanes over
// kMostLanePixels pixels.
bool FitsLanes(std::int64_t depth) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 28;
  return depth > -kLimit && depth < kLimit;
}

// Byte j of a block starting at channel p of a pixel (its phase) is
// channel kChannels[p + j].
alignas(64) constexpr std::uint16_t kChannels[3 * 16 + 2] = {
    0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0,
    1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1};

// The colour's bytes from `phase` on, in 16-bit lanes, built in registers:
// loading bytes just stored would wait for the stores, longer than a
// glyph's blend takes.
template <class D>
HWY_INLINE hn::Vec<D> PhaseColour(D d, Rgb colour, int phase) {
  const auto channel = hn::LoadU(d, kChannels + phase);
  return hn::IfThenElse(
      hn::Eq(channel, hn::Zero(d)), hn::Set(d, colour.r),
      hn::IfThenElse(hn::Eq(channel, hn::Set(d, 1)), hn::Set(d, colour.g),
                     hn::Set(d, colour.b)));
}

// For the 16-bit lane of each byte of a step's 24, the byte pair of its
// pixel's weight among the 8 weights: pixels 0 0 0 1 1 1 2 2, 2 3 3 3 ...
struct SpreadTable {
  alignas(64) std::uint8_t bytes[2 * 3 * kStepPixels];
};
constexpr SpreadTable MakeSpread() {
  SpreadTable table{};
  for (int lane = 0; lane < 3 * kStepPixels; ++lane) {
    table.bytes[2 * lane] = static_cast<std::uint8_t>(2 * (lane / 3));
    table.bytes[2 * lane + 1] = static_cast<std::uint8_t>(2 * (lane / 3) + 1);
  }
  return table;
}
alignas(64) constexpr SpreadTable kSpread = MakeSpread();

// A stroke's whole rows, 8 pixels a step: the replaced AVX2 kernel's
// algorithm, on every target. A step's pixels past a row weigh 0 and are
// rewritten unchanged, which the raster's reach allows past its last pixel.
//
// Callgrind, kernels' own instructions, bench/stroke_bench BM_DrawStrokes/4
// (3000 links of width 4, one pass): AVX2 81.0 M (hand-written AVX2 kernel
// 85.9 M), SSE4 121.6 M, SSSE3 130.1 M, scalar 255.2 M (242.7 M with its
// own scan filling solid stretches); before the blend took its moves in
// high bytes, 87.3 M, 121.3 M, 130.2 M. On SSE4 the blend's block is one
// instruction shorter, but the middle rows' loop keeps two vectors on the
// stack: the 16 registers are one short.
class StrokeBlit {
 public:
  StrokeBlit(Raster& raster, const Stroke& stroke, Rgb colour)
      : raster_(raster), colour_(colour) {
    for (int k = 0; k < 16 / kHeadLanes; ++k) {
      head_colour_[k] = PhaseColour(DHead(), colour, kHeadLanes * k % 3);
    }
    // Byte 16 of a step is channel 1 of a pixel.
    tail_colour_ = PhaseColour(DTail(), colour, 1);
    for (int i = 0; i < 4; ++i) {
      steps_[i] = stroke.DepthStep(i);
      side_lanes_[i] = LaneSteps(stroke.DepthStep(i));
      side_eight_[i] =
          hn::Set(D32(), static_cast<std::int32_t>(8 * stroke.DepthStep(i)));
    }
  }

  // Every pixel of the row weighed by all four sides.
  void Row(int y, int x0, int x1, const std::int64_t* depths) {
    std::uint8_t* out = raster_.PixelAt(x0, y);
    const int count = x1 - x0;
    bool fits = count <= kMostLanePixels;
    for (int i = 0; i < 4; ++i) fits = fits && FitsLanes(depths[i]);
    if (!fits) {
      Ramp sides[4];
      for (int i = 0; i < 4; ++i) sides[i] = Ramp{depths[i], steps_[i]};
      DepthsPixelByPixel(out, count, sides, 4, colour_);
      return;
    }
    const D32 d;
    const hn::RebindToUnsigned<D32> du;
    const V32 one = hn::Set(d, static_cast<std::int32_t>(kDepthOne));
    Eight lanes[4];
    for (int i = 0; i < 4; ++i) lanes[i] = EightFrom(depths[i], side_lanes_[i]);
    for (int left = count;; left -= kStepPixels, out += 3 * kStepPixels) {
      // WeightOfDepths in every lane: opacity (at most kDepthOne) times a
      // depth below kDepthOne is below 2^32, so the low 32 bits of the
      // product, shifted unsigned, are exact.
      V32 weights[kParts];
      for (int p = 0; p < kParts; ++p) {
        V32 opacity = one;
        for (const Eight& side : lanes) {
          const V32 depth = side.part[p];
          const V32 product = hn::BitCast(
              d, hn::ShiftRight<kDepthShift>(hn::BitCast(
                     du, hn::Mul(opacity, hn::Max(depth, hn::Zero(d))))));
          opacity = hn::IfThenElse(hn::Lt(depth, one), product, opacity);
        }
        // From kDepthOne - kDepthOne / 256 on an opacity is solid.
        weights[p] = hn::ShiftRight<kDepthShift - 8>(opacity);
      }
      Step(out, KeepFirst(left, PixelWeights(weights)));
      if (left <= kStepPixels) return;
      for (int i = 0; i < 4; ++i) Advance(lanes[i], side_eight_[i]);
    }
  }

  // The middle rows, each pixel weighed by the lesser depth of the long
  // sides. Rows are checked one by one only where their depths are not
  // bounded or the raster is too wide for 32-bit lanes.
  void Middle(Stroke::MiddleRows rows) {
    const D32 d;
    const Eight left_lanes = LaneSteps(rows.left_step());
    const Eight right_lanes = LaneSteps(rows.right_step());
    const V32 left_eight =
        hn::Set(d, static_cast<std::int32_t>(8 * rows.left_step()));
    const V32 right_eight =
        hn::Set(d, static_cast<std::int32_t>(8 * rows.right_step()));
    const std::size_t stride = 3 * static_cast<std::size_t>(raster_.width());
    if (rows.bounded() && raster_.width() <= kMostLanePixels) {
      MiddleLoop<false>(rows, stride, left_lanes, right_lanes, left_eight,
                        right_eight);
    } else {
      MiddleLoop<true>(rows, stride, left_lanes, right_lanes, left_eight,
                       right_eight);
    }
  }

 private:
  template <bool kChecked>
  HWY_INLINE void MiddleLoop(Stroke::MiddleRows& rows, std::size_t stride,
                             const Eight& left_lanes, const Eight& right_lanes,
                             V32 left_eight, V32 right_eight) {
    const D32 d;
    std::uint8_t* row = raster_.PixelAt(0, rows.y());
    for (; rows.y() < rows.y_end(); rows.Next(), row += stride) {
      const Stroke::MiddleRows::Row span = rows.At();
      const int count = span.x1 - span.x0;
      if (count <= 0) continue;
      std::uint8_t* out = row + 3 * static_cast<std::ptrdiff_t>(span.x0);
      if (kChecked && (count > kMostLanePixels || !FitsLanes(span.left.depth) ||
                       !FitsLanes(span.right.depth))) {
        RampsPixelByPixel(out, count, span.left, span.right, colour_);
        continue;
      }
      Eight a = EightFrom(span.left.depth, left_lanes);
      Eight b = EightFrom(span.right.depth, right_lanes);
      for (int left = count;; left -= kStepPixels, out += 3 * kStepPixels) {
        Step(out, KeepFirst(left, LesserWeights(d, a, b)));
        if (left <= kStepPixels) break;
        Advance(a, left_eight);
        Advance(b, right_eight);
      }
    }
  }

  // The 8 pixels (24 bytes) from `out` on, by `weights` of 0 to 256, each
  // pixel's weight spread to its three bytes.
  HWY_INLINE void Step(std::uint8_t* out, VPixels weights) const {
    const hn::Repartition<std::uint8_t, DHead> head_bytes;
    const hn::Repartition<std::uint8_t, DTail> tail_bytes;
    const DHead dh;
    const DTail dt;
    const auto pixel_weights = hn::BitCast(dt, weights);
    // A byte lookup stays within each 128-bit block.
    const hn::Vec<DHead> wide = InEveryBlock(dh, pixel_weights);
    for (int k = 0; k < 16 / kHeadLanes; ++k) {
      const auto byte_weights = hn::BitCast(
          dh, hn::TableLookupBytes(
                  hn::BitCast(head_bytes, wide),
                  hn::Load(head_bytes, kSpread.bytes + 2 * kHeadLanes * k)));
      BlendBytes(dh, out + kHeadLanes * k, head_colour_[k], byte_weights);
    }
    const auto tail_weights = hn::BitCast(
        dt, hn::TableLookupBytes(hn::BitCast(tail_bytes, pixel_weights),
                                 hn::Load(tail_bytes, kSpread.bytes + 32)));
    BlendBytes(dt, out + 16, tail_colour_, tail_weights);
  }

  Raster& raster_;
  Rgb colour_;
  hn::Vec<DHead> head_colour_[16 / kHeadLanes];
  hn::Vec<DTail> tail_colour_;
  std::int64_t steps_[4];
  Eight side_lanes_[4];
  V32 side_eight_[4];
};

// Glyph runs' blended spans, Lanes(GlyphD16) bytes a block, a weight per
// byte from GlyphRuns::lanes. Block k starts at byte k * Lanes, channel
// k * Lanes % 3 of a pixel, so three blocks in a row take the colour's
// bytes from three phases. Callgrind, bench/glyph_bench, one pass, AVX2
// (hand-written AVX2 kernel) / SSE4 / SSSE3 / scalar: a report line 35.0 k
// (35.7 k) / 53.1 k / 56.9 k / 147 k instructions, the labels 114 k
// (117 k) / 191 k / 204 k / 507 k. An AVX2 block is 12 instructions with
// the loop's, 15 when the move's sign came after the product.
class GlyphBlit {
 public:
  explicit GlyphBlit(Rgb colour) {
    const GlyphD16 d;
    const auto lanes = static_cast<int>(hn::Lanes(d));
    for (int k = 0; k < 3; ++k) {
      colour_[k] = PhaseColour(d, colour, k * lanes % 3);
    }
  }

  // `count` pixels from `out` on, weights from `lanes` on. Past a whole
  // span's end lie zero weights, which leave pixels as they are; past a
  // span `cut` on the right lie weights of pixels that must not change, so
  // its last block leaves them out. Blocks come unrolled in phase order so
  // each takes its colour from a register: indexing the colours took a
  // sixth of the glyphs' instructions.
  void Span(std::uint8_t* out, const std::uint16_t* lanes, int count,
            bool cut) const {
    if (cut) {
      SpanInBlocks<true>(out, lanes, 3 * count);
    } else {
      SpanInBlocks<false>(out, lanes, 3 * count);
    }
  }

 private:
  template <bool kCut>
  HWY_INLINE void SpanInBlocks(std::uint8_t* out, const std::uint16_t* lanes,
                               int bytes) const {
    const auto block = static_cast<int>(hn::Lanes(GlyphD16()));
    for (int at = 0;; at += 3 * block) {
      if (at >= bytes) return;
      Block<kCut>(out + at, lanes + at, bytes - at, colour_[0]);
      if (at + block >= bytes) return;
      Block<kCut>(out + at + block, lanes + at + block, bytes - at - block,
                  colour_[1]);
      if (at + 2 * block >= bytes) return;
      Block<kCut>(out + at + 2 * block, lanes + at + 2 * block,
                  bytes - at - 2 * block, colour_[2]);
    }
  }

  // One block, its lanes from `left` on left out when kCut.
  template <bool kCut>
  HWY_INLINE void Block(std::uint8_t* out, const std::uint16_t* lanes, int left,
                        GlyphV16 colour) const {
    const GlyphD16 d;
    GlyphV16 weights = hn::LoadU(d, lanes);
    if (kCut && left < static_cast<int>(hn::Lanes(d))) {
      weights = hn::IfThenElseZero(
          hn::FirstN(d, static_cast<std::size_t>(left)), weights);
    }
    BlendBytes(d, out, colour, weights);
  }

  GlyphV16 colour_[3];
};

#endif  // HWY_TARGET == HWY_SCALAR

// Columns [x0, x1) of `span`.
HWY_INLINE void PutSpan(const GlyphRuns& runs, const GlyphRuns::Span& span,
                        int x0, int x1, const SquareTarget& target, Rgb colour,
                        std::optional<SolidFill>& fill, const GlyphBlit& blit) {
  std::uint8_t* out =
      target.pixels +
      static_cast<std::size_t>(target.y + span.row) * target.stride +
      3 * static_cast<std::size_t>(target.x + x0);
  if (span.solid) {
    // Small glyphs seldom have solid spans: the fill is made when needed.
    if (!fill) fill.emplace(colour);
    (*fill)(out, x1 - x0);
    return;
  }
  blit.Span(out, runs.lanes.data() + span.lanes_at + 3 * (x0 - span.x0),
            x1 - x0, x1 != span.x0 + span.count);
}

}  // namespace

// Flattened: the scan's templates are built for the baseline, and the
// spans' kernels are inlined into them only here.
[[gnu::flatten]] void DrawStroke(const Stroke& stroke, Rgb colour,
                                 Raster& raster) {
  if (raster.rows() == 0 || stroke.empty()) return;
  const Pixel first{0, raster.first_row()};
  const Pixel last{raster.width() - 1, raster.end_row() - 1};
  StrokeBlit blit(raster, stroke, colour);
  stroke.ScanWholeRows(first, last, blit);
}

// Writes or blends each span, clipped to the target unless the whole box
// of the spans shows.
void BlendGlyphRuns(const GlyphRuns& runs, const SquareTarget& target,
                    Rgb colour) {
  std::optional<SolidFill> fill;
  const GlyphBlit blit(colour);
  if (target.row0 <= runs.row0 && runs.row1 <= target.row1 &&
      target.col0 <= runs.col0 && runs.col1 <= target.col1) {
    for (const GlyphRuns::Span& span : runs.spans) {
      PutSpan(runs, span, span.x0, span.x0 + span.count, target, colour, fill,
              blit);
    }
    return;
  }
  for (const GlyphRuns::Span& span : runs.spans) {
    if (span.row >= target.row1) break;
    if (span.row < target.row0) continue;
    const int x0 = std::max<int>(span.x0, target.col0);
    const int x1 = std::min<int>(span.x0 + span.count, target.col1);
    if (x0 < x1) PutSpan(runs, span, x0, x1, target, colour, fill, blit);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace picture
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace picture {

HWY_EXPORT(DrawStroke);
HWY_EXPORT(BlendGlyphRuns);

namespace {

// A vector block of glyph lanes reaches at most 15 bytes past a span's
// last: into the zeros after the span's weights, and the raster's reach.
static_assert(GlyphRuns::kLanesPadding >= 15);
static_assert(kRasterReach >= 15);

// Rows and columns of a glyph square are counted in 16 bits.
constexpr std::int64_t kMaxSquareSide = 65536;

}  // namespace

void Blitter::DrawStroke(const Stroke& stroke, Rgb colour) {
  HWY_DYNAMIC_DISPATCH(DrawStroke)(stroke, colour, raster_);
}

void Blitter::Fill(Rgb colour) {
  if (raster_.rows() == 0) return;
  const int first = raster_.first_row();
  Solid(first, 0, raster_.width(), colour);
  for (int y = first + 1; y < raster_.end_row(); ++y) {
    Copy(0, y, raster_.Row(first));
  }
}

void Blitter::Solid(int y, int x0, int x1, Rgb colour) {
  if (y < raster_.first_row() || y >= raster_.end_row()) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, raster_.width());
  const SolidFill fill(colour);
  if (x0 < x1) fill(raster_.PixelAt(x0, y), x1 - x0);
}

void Blitter::Edge(int x, int y, Weight weight, Rgb colour) {
  if (x >= 0 && x < raster_.width() && y >= raster_.first_row() &&
      y < raster_.end_row()) {
    PutWeighted(raster_.PixelAt(x, y), colour, weight);
  }
}

void Blitter::BlendRuns(int x, int y, const GlyphRuns& runs, Rgb colour) {
  // Squares lie anywhere a text's anchor may put them: the visible part is
  // worked out in 64 bits and held to the rows and columns a square has.
  const auto in_square = [](std::int64_t at) {
    return static_cast<int>(std::clamp<std::int64_t>(at, 0, kMaxSquareSide));
  };
  const std::int64_t left = x;
  const std::int64_t top = y;
  const int row0 = in_square(raster_.first_row() - top);
  const int row1 = in_square(raster_.end_row() - top);
  const int col0 = in_square(-left);
  const int col1 = in_square(raster_.width() - left);
  if (row0 >= row1 || col0 >= col1) return;
  const SquareTarget target{
      .pixels = raster_.PixelAt(0, raster_.first_row()),
      .stride = 3 * static_cast<std::size_t>(raster_.width()),
      .x = x,
      .y = y - raster_.first_row(),
      .row0 = row0,
      .row1 = row1,
      .col0 = col0,
      .col1 = col1};
  HWY_DYNAMIC_DISPATCH(BlendGlyphRuns)(runs, target, colour);
}

void Blitter::BlendGlyph(int x, int y, const Glyph& glyph, Rgb colour) {
  BlendRuns(x, y, *glyph.runs, colour);
}

}  // namespace picture
#endif  // HWY_ONCE
