#include "picture/blitter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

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
                WeightOfDepth(std::min(a.At(i).depth, b.At(i).depth)));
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

// The rows of a stroke that the culler found covered whole by later solid
// pixels, a bit each from the stroke's first row on; none without bits.
class LeftOutRows {
 public:
  LeftOutRows(const std::uint64_t* bits, const Stroke& stroke)
      : bits_(bits), first_row_(stroke.first_row()) {}

  [[nodiscard]] bool any() const { return bits_ != nullptr; }
  [[nodiscard]] bool operator()(int y) const {
    if (bits_ == nullptr) return false;
    const auto k = static_cast<unsigned>(y - first_row_);
    return (bits_[k / 64] >> (k % 64) & 1) != 0;
  }

 private:
  const std::uint64_t* bits_;
  int first_row_;
};

#if HWY_TARGET == HWY_SCALAR

class StrokeBlit {
 public:
  StrokeBlit(BandPixels band, const Stroke& stroke, Rgb colour,
             LeftOutRows left_out)
      : band_(band), colour_(colour), left_out_(left_out) {
    for (int i = 0; i < 4; ++i) steps_[i] = stroke.DepthStep(i);
  }
  void Row(int y, int x0, int x1, const std::int64_t* depths) {
    if (left_out_(y)) return;
    Ramp sides[4];
    for (int i = 0; i < 4; ++i) sides[i] = Ramp{depths[i], steps_[i]};
    DepthsPixelByPixel(band_.At(x0, y), x1 - x0, sides, 4, colour_);
  }
  void Middle(Stroke::MiddleRows rows) {
    for (; rows.y() < rows.y_end(); rows.Next()) {
      const Stroke::MiddleRows::Row row = rows.At();
      if (row.x0 >= row.x1 || left_out_(rows.y())) continue;
      RampsPixelByPixel(band_.At(row.x0, rows.y()), row.x1 - row.x0, row.left,
                        row.right, colour_);
    }
  }

 private:
  BandPixels band_;
  Rgb colour_;
  LeftOutRows left_out_;
  std::int64_t steps_[4];
};

// `count` pixels from `out` on, a move (LaneOf a weight) a byte from
// `lanes` on. Full moves are set rather than blended: blending them made
// the scalar labels 1.67x the instructions (bench/kernel_counts.sh,
// BM_BlendLabels/SCALAR, 513 k -> 859 k).
HWY_INLINE void BlendSpan(std::uint8_t* out, const std::uint16_t* lanes,
                          int count, bool /*cut*/, Rgb colour) {
  for (int i = 0; i < count; ++i) {
    const std::uint16_t lane = lanes[3 * i];
    if (lane == LaneOf(kSolid)) {
      SetPixel(out + 3 * i, colour);
    } else if (lane != 0) {
      BlendPixel(out + 3 * i, colour, lane);
    }
  }
}

#else

// Vectors live in registers and arguments only, never in arrays or members
// (SVE's vectors have no size the compiler knows), so the kernels' state
// between calls is kept as lanes in memory.
//
// Bytes that every vector of this target holds: SVE's scalable targets may
// run with 16 whatever their largest, so their tags are capped to that.
constexpr std::size_t kSureBytes =
    (HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SVE2) ? 16 : HWY_MAX_BYTES;
template <typename T>
constexpr std::size_t SureLanes(std::size_t bytes) {
  return std::min(bytes, kSureBytes) / sizeof(T);
}

// Strokes take 8 pixels a step (a link's row averages 8 pixels): 32-bit
// depths and weights, one vector of 8 lanes on 256-bit targets, two of 4
// on 128-bit ones (lo and hi below; hi is unused, and optimised away, where
// one vector holds the step); the step's 24 bytes blend as 16 + 8, or as
// 3 x 8. Glyph spans take blocks of at most 16 bytes: a blended span is a
// few blocks long, so wider vectors would mostly blend zero weights.
using D32 = hn::CappedTag<std::int32_t, SureLanes<std::int32_t>(32)>;
using V32 = hn::Vec<D32>;
using DPixels = hn::CappedTag<std::int16_t, 8>;
using VPixels = hn::Vec<DPixels>;
using DHead = hn::CappedTag<std::uint16_t, SureLanes<std::uint16_t>(32)>;
using DTail = hn::CappedTag<std::uint16_t, 8>;
using GlyphD16 = hn::CappedTag<std::uint16_t, SureLanes<std::uint16_t>(32)>;
using GlyphV16 = hn::Vec<GlyphD16>;

constexpr int kStepPixels = 8;
constexpr int kParts = kStepPixels / static_cast<int>(hn::MaxLanes(D32()));
constexpr int kHeadLanes = static_cast<int>(hn::MaxLanes(DHead()));
static_assert(kParts == 1 || kParts == 2);
static_assert(kHeadLanes == 8 || kHeadLanes == 16);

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

// Each lane's pixel times `step`, for the step's first vector of lanes
// (part 0) or its second (part 1).
HWY_INLINE V32 LaneSteps(std::int64_t step, int part) {
  const D32 d;
  const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
  return hn::Mul(hn::Iota(d, part * lanes),
                 hn::Set(d, static_cast<std::int32_t>(step)));
}

// The 8 lanes of `lo` and `hi` as 16-bit lanes.
template <class D>
HWY_INLINE VPixels Demote8(D d, hn::Vec<D> lo, hn::Vec<D> hi) {
  const DPixels dp;
  if constexpr (hn::MaxLanes(d) == kStepPixels) {
    return hn::DemoteTo(dp, lo);
  } else {
    const hn::Rebind<std::int16_t, D> half;
    return hn::Combine(dp, hn::DemoteTo(half, hi), hn::DemoteTo(half, lo));
  }
}

// The weight rule in lanes, shared by every kernel: each lane's
// floor(opacity * 256), 0 to 256, as LaneOf(WeightOfOpacity(opacity)) has
// it, so that the blend takes it. 255 stands for an opacity of kSolidOpacity
// or more, solid, and becomes 256; 256 is a whole opacity and stays.
template <class D>
HWY_INLINE hn::Vec<D> LaneWeights(D d, hn::Vec<D> floor256) {
  static_assert(kSolidOpacity >> (kDepthShift - 8) == kSolid);
  return hn::Sub(floor256,
                 hn::VecFromMask(d, hn::Eq(floor256, hn::Set(d, kSolid))));
}

// A step's 8 lane weights as Step takes them: 32-bit lanes where one
// vector holds them, 16-bit lanes where two would.
using DStep = std::conditional_t<kParts == 1, D32, DPixels>;
using VStep = hn::Vec<DStep>;

// The step's weights from 32-bit lanes `lo` and `hi`.
template <class D>
HWY_INLINE auto StepWeights(D d, hn::Vec<D> lo, hn::Vec<D> hi) {
  if constexpr (hn::MaxLanes(d) == kStepPixels) {
    return lo;
  } else {
    return Demote8(d, lo, hi);
  }
}

// The 8 pixels' lane weights: WeightOfDepth of the lesser of depths `a` and
// `b`, taken in 32-bit lanes when one vector holds all 8. Split over two,
// the depths are first saturated to 16 bits (keeping their order), so the
// lesser and the clamp take 16-bit lanes, which every 128-bit instruction
// set has.
template <class D>
HWY_INLINE auto LesserWeights(D d, hn::Vec<D> a_lo, hn::Vec<D> a_hi,
                              hn::Vec<D> b_lo, hn::Vec<D> b_hi) {
  if constexpr (hn::MaxLanes(d) == kStepPixels) {
    return LaneWeights(
        d, hn::Min(hn::Max(hn::ShiftRight<kDepthShift - 8>(hn::Min(a_lo, b_lo)),
                           hn::Zero(d)),
                   hn::Set(d, kSolid)));
  } else {
    const DPixels dp;
    const VPixels a = Demote8(d, hn::ShiftRight<kDepthShift - 8>(a_lo),
                              hn::ShiftRight<kDepthShift - 8>(a_hi));
    const VPixels b = Demote8(d, hn::ShiftRight<kDepthShift - 8>(b_lo),
                              hn::ShiftRight<kDepthShift - 8>(b_hi));
    return LaneWeights(
        dp, hn::Min(hn::Max(hn::Min(a, b), hn::Zero(dp)), hn::Set(dp, kSolid)));
  }
}

// OpacityTimesSide in lanes: opacity (at most kDepthOne) times a depth
// below kDepthOne is below 2^32, so the low 32 bits of the product, shifted
// unsigned, are exact.
HWY_INLINE V32 TimesSide(V32 opacity, V32 depth) {
  const D32 d;
  const hn::RebindToUnsigned<D32> du;
  const V32 one = hn::Set(d, static_cast<std::int32_t>(kDepthOne));
  const V32 product =
      hn::BitCast(d, hn::ShiftRight<kDepthShift>(hn::BitCast(
                         du, hn::Mul(opacity, hn::Max(depth, hn::Zero(d))))));
  return hn::IfThenElse(hn::Lt(depth, one), product, opacity);
}

// LaneOf(WeightOfDepths) in every lane, from the four sides' depths.
HWY_INLINE V32 FourSidesWeight(V32 s0, V32 s1, V32 s2, V32 s3) {
  const D32 d;
  const V32 one = hn::Set(d, static_cast<std::int32_t>(kDepthOne));
  const V32 opacity =
      TimesSide(TimesSide(TimesSide(TimesSide(one, s0), s1), s2), s3);
  return LaneWeights(d, hn::ShiftRight<kDepthShift - 8>(opacity));
}

// Lanes from `left` on weighed 0.
HWY_INLINE VStep KeepFirst(int left, VStep weights) {
  const DStep d;
  using T = hn::TFromD<DStep>;
  return hn::IfThenElseZero(
      hn::Lt(hn::Iota(d, 0), hn::Set(d, static_cast<T>(left))), weights);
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

// The same from 32-bit lanes: the head's pixels 0 1 2 3 | 2 3 4 5 by
// lane, then for each 16-bit lane of the head's bytes, and of the tail's
// from pixels 4 to 7, the low byte pair of its pixel's lane in its block.
struct WideSpreadTable {
  alignas(32) std::int32_t head_pixels[kStepPixels];
  alignas(32) std::uint8_t head[32];
  alignas(16) std::uint8_t tail[16];
};
constexpr WideSpreadTable MakeWideSpread() {
  WideSpreadTable table{{0, 1, 2, 3, 2, 3, 4, 5}, {}, {}};
  for (int lane = 0; lane < 16; ++lane) {
    const int slot = lane / 3 - 2 * (lane / 8);
    table.head[2 * lane] = static_cast<std::uint8_t>(4 * slot);
    table.head[2 * lane + 1] = static_cast<std::uint8_t>(4 * slot + 1);
  }
  for (int lane = 0; lane < 8; ++lane) {
    const int slot = (16 + lane) / 3 - 4;
    table.tail[2 * lane] = static_cast<std::uint8_t>(4 * slot);
    table.tail[2 * lane + 1] = static_cast<std::uint8_t>(4 * slot + 1);
  }
  return table;
}
alignas(64) constexpr WideSpreadTable kWideSpread = MakeWideSpread();

// A stroke's whole rows, 8 pixels a step: the replaced AVX2 kernel's
// algorithm, on every target. A step's pixels past a row weigh 0 and are
// rewritten unchanged, which the raster's reach allows past its last pixel.
//
// Callgrind, kernels' own instructions, bench/stroke_bench BM_DrawStrokes/4
// (3000 links of width 4, one pass): AVX2 76.0 M (hand-written AVX2 kernel
// 85.9 M), SSE4 117.4 M, SSSE3 126.6 M, scalar 255.2 M (242.7 M with its
// own scan filling solid stretches); before 256-bit steps spread their
// weights from 32-bit lanes, AVX2 79.9 M. On SSE4 the middle rows' loop
// keeps two vectors on the stack: the 16 registers are one short.
class StrokeBlit {
 public:
  StrokeBlit(BandPixels band, const Stroke& stroke, Rgb colour,
             LeftOutRows left_out)
      : band_(band), colour_(colour), left_out_(left_out) {
    const DHead dh;
    const DTail dt;
    const D32 d;
    for (int k = 0; k < 16 / kHeadLanes; ++k) {
      hn::Store(PhaseColour(dh, colour, kHeadLanes * k % 3), dh,
                colour_lanes_ + kHeadLanes * k);
    }
    // Byte 16 of a step is channel 1 of a pixel.
    hn::Store(PhaseColour(dt, colour, 1), dt, colour_lanes_ + 16);
    for (int i = 0; i < 4; ++i) {
      steps_[i] = stroke.DepthStep(i);
      for (int p = 0; p < kParts; ++p) {
        hn::Store(LaneSteps(steps_[i], p), d,
                  side_lanes_[i] + p * static_cast<int>(hn::Lanes(d)));
      }
    }
  }

  // Every pixel of the row weighed by all four sides.
  void Row(int y, int x0, int x1, const std::int64_t* depths) {
    if (left_out_(y)) return;
    std::uint8_t* out = band_.At(x0, y);
    const int count = x1 - x0;
    bool fits = count <= kMostLanePixels;
    for (int i = 0; i < 4; ++i) fits = fits && FitsLanes(depths[i]);
    if (!fits) {
      Ramp sides[4];
      for (int i = 0; i < 4; ++i) sides[i] = Ramp{depths[i], steps_[i]};
      DepthsPixelByPixel(out, count, sides, 4, colour_);
      return;
    }
    V32 s0_lo = SideLanes(depths, 0, 0), s0_hi = SideLanes(depths, 0, 1);
    V32 s1_lo = SideLanes(depths, 1, 0), s1_hi = SideLanes(depths, 1, 1);
    V32 s2_lo = SideLanes(depths, 2, 0), s2_hi = SideLanes(depths, 2, 1);
    V32 s3_lo = SideLanes(depths, 3, 0), s3_hi = SideLanes(depths, 3, 1);
    const V32 s0_eight = Eight(0), s1_eight = Eight(1);
    const V32 s2_eight = Eight(2), s3_eight = Eight(3);
    for (int left = count;; left -= kStepPixels, out += 3 * kStepPixels) {
      const V32 lo = FourSidesWeight(s0_lo, s1_lo, s2_lo, s3_lo);
      const V32 hi = FourSidesWeight(s0_hi, s1_hi, s2_hi, s3_hi);
      Step(out, KeepFirst(left, StepWeights(D32(), lo, hi)));
      if (left <= kStepPixels) return;
      s0_lo = hn::Add(s0_lo, s0_eight), s0_hi = hn::Add(s0_hi, s0_eight);
      s1_lo = hn::Add(s1_lo, s1_eight), s1_hi = hn::Add(s1_hi, s1_eight);
      s2_lo = hn::Add(s2_lo, s2_eight), s2_hi = hn::Add(s2_hi, s2_eight);
      s3_lo = hn::Add(s3_lo, s3_eight), s3_hi = hn::Add(s3_hi, s3_eight);
    }
  }

  // The middle rows, each pixel weighed by the lesser depth of the long
  // sides. Rows are checked one by one only where their depths are not
  // bounded or the raster is too wide for 32-bit lanes.
  void Middle(Stroke::MiddleRows rows) {
    const D32 d;
    const V32 left_lo = LaneSteps(rows.left_step(), 0);
    const V32 left_hi = LaneSteps(rows.left_step(), 1);
    const V32 right_lo = LaneSteps(rows.right_step(), 0);
    const V32 right_hi = LaneSteps(rows.right_step(), 1);
    const V32 left_eight =
        hn::Set(d, static_cast<std::int32_t>(8 * rows.left_step()));
    const V32 right_eight =
        hn::Set(d, static_cast<std::int32_t>(8 * rows.right_step()));
    const std::size_t stride = band_.stride();
    // Rows are asked whether they are left out only where some are: the
    // question in every row made the kernel 4 % slower where none are
    // (callgrind, picture_bench --cold random-1000-3-40, 74.0 M -> 77.5 M).
    const auto loop = [&]<bool kChecked>() {
      if (left_out_.any()) {
        MiddleLoop<kChecked, true>(rows, stride, left_lo, left_hi, right_lo,
                                   right_hi, left_eight, right_eight);
      } else {
        MiddleLoop<kChecked, false>(rows, stride, left_lo, left_hi, right_lo,
                                    right_hi, left_eight, right_eight);
      }
    };
    if (rows.bounded() && band_.width() <= kMostLanePixels) {
      loop.template operator()<false>();
    } else {
      loop.template operator()<true>();
    }
  }

 private:
  // Side `side`'s depths over a step's vector `part` from `depths` on. Part
  // 1, unused where one vector holds a step, reads part 0's lanes there.
  HWY_INLINE V32 SideLanes(const std::int64_t* depths, int side,
                           int part) const {
    const D32 d;
    const int at = part % kParts * static_cast<int>(hn::Lanes(d));
    return hn::Add(hn::Set(d, static_cast<std::int32_t>(depths[side])),
                   hn::Load(d, side_lanes_[side] + at));
  }
  // How much side `side`'s depths grow over a step.
  HWY_INLINE V32 Eight(int side) const {
    return hn::Set(D32(), static_cast<std::int32_t>(8 * steps_[side]));
  }

  template <bool kChecked, bool kSkips>
  HWY_INLINE void MiddleLoop(Stroke::MiddleRows& rows, std::size_t stride,
                             V32 left_lo, V32 left_hi, V32 right_lo,
                             V32 right_hi, V32 left_eight, V32 right_eight) {
    const D32 d;
    std::uint8_t* row = band_.At(0, rows.y());
    for (; rows.y() < rows.y_end(); rows.Next(), row += stride) {
      if (kSkips && left_out_(rows.y())) continue;
      const Stroke::MiddleRows::Row span = rows.At();
      const int count = span.x1 - span.x0;
      if (count <= 0) continue;
      std::uint8_t* out = row + 3 * static_cast<std::ptrdiff_t>(span.x0);
      if (kChecked && (count > kMostLanePixels || !FitsLanes(span.left.depth) ||
                       !FitsLanes(span.right.depth))) {
        RampsPixelByPixel(out, count, span.left, span.right, colour_);
        continue;
      }
      const V32 a_first =
          hn::Set(d, static_cast<std::int32_t>(span.left.depth));
      const V32 b_first =
          hn::Set(d, static_cast<std::int32_t>(span.right.depth));
      V32 a_lo = hn::Add(a_first, left_lo), a_hi = hn::Add(a_first, left_hi);
      V32 b_lo = hn::Add(b_first, right_lo), b_hi = hn::Add(b_first, right_hi);
      for (int left = count;; left -= kStepPixels, out += 3 * kStepPixels) {
        Step(out, KeepFirst(left, LesserWeights(d, a_lo, a_hi, b_lo, b_hi)));
        if (left <= kStepPixels) break;
        a_lo = hn::Add(a_lo, left_eight), a_hi = hn::Add(a_hi, left_eight);
        b_lo = hn::Add(b_lo, right_eight), b_hi = hn::Add(b_hi, right_eight);
      }
    }
  }

  // The 8 pixels (24 bytes) from `out` on, by `weights` of 0 to 256, each
  // pixel's weight spread to its three bytes.
  template <class V>
  HWY_INLINE void Step(std::uint8_t* out, V weights) const {
    if constexpr (sizeof(hn::TFromV<V>) == 4) {
      StepOfOne(D32(), out, weights);
    } else {
      StepOfTwo(DPixels(), out, weights);
    }
  }

  // Step from 32-bit lanes: the head's two blocks take pixels 0 to 3 and 2
  // to 5 from one lane permutation, the tail pixels 4 to 7 from the upper
  // half, each spread to bytes within blocks.
  template <class D>
  HWY_INLINE void StepOfOne(D d, std::uint8_t* out, hn::Vec<D> weights) const {
    const hn::Repartition<std::uint8_t, DHead> head_bytes;
    const hn::Repartition<std::uint8_t, DTail> tail_bytes;
    const DHead dh;
    const DTail dt;
    const auto head = hn::TableLookupLanes(
        weights, hn::SetTableIndices(d, kWideSpread.head_pixels));
    const auto head_weights = hn::BitCast(
        dh, hn::TableLookupBytes(hn::BitCast(head_bytes, head),
                                 hn::Load(head_bytes, kWideSpread.head)));
    BlendBytes(dh, out, hn::Load(dh, colour_lanes_), head_weights);
    const auto tail = hn::UpperHalf(hn::Half<D>(), weights);
    const auto tail_weights = hn::BitCast(
        dt, hn::TableLookupBytes(hn::BitCast(tail_bytes, tail),
                                 hn::Load(tail_bytes, kWideSpread.tail)));
    BlendBytes(dt, out + 16, hn::Load(dt, colour_lanes_ + 16), tail_weights);
  }

  // Step from 16-bit lanes, on 128-bit targets: two blocks of 8 bytes and
  // the tail, each spreading the weights to its bytes.
  template <class D>
  HWY_INLINE void StepOfTwo(D /*d*/, std::uint8_t* out,
                            hn::Vec<D> weights) const {
    const hn::Repartition<std::uint8_t, DHead> head_bytes;
    const hn::Repartition<std::uint8_t, DTail> tail_bytes;
    const DHead dh;
    const DTail dt;
    const auto pixel_weights = hn::BitCast(dh, weights);
    for (int k = 0; k < 16 / kHeadLanes; ++k) {
      const auto byte_weights = hn::BitCast(
          dh, hn::TableLookupBytes(
                  hn::BitCast(head_bytes, pixel_weights),
                  hn::Load(head_bytes, kSpread.bytes + 2 * kHeadLanes * k)));
      BlendBytes(dh, out + kHeadLanes * k,
                 hn::Load(dh, colour_lanes_ + kHeadLanes * k), byte_weights);
    }
    const auto tail_weights = hn::BitCast(
        dt, hn::TableLookupBytes(hn::BitCast(tail_bytes, pixel_weights),
                                 hn::Load(tail_bytes, kSpread.bytes + 32)));
    BlendBytes(dt, out + 16, hn::Load(dt, colour_lanes_ + 16), tail_weights);
  }

  BandPixels band_;
  Rgb colour_;
  LeftOutRows left_out_;
  std::int64_t steps_[4];
  // The colour's channel for each byte of a step, in 16-bit lanes.
  alignas(64) std::uint16_t colour_lanes_[3 * kStepPixels];
  // Each side's LaneSteps, part after part.
  alignas(64) std::int32_t side_lanes_[4][kStepPixels];
};

// One block, its lanes from `left` on left out when kCut.
template <bool kCut>
HWY_INLINE void Block(std::uint8_t* out, const std::uint16_t* lanes, int left,
                      GlyphV16 colour) {
  const GlyphD16 d;
  GlyphV16 weights = hn::LoadU(d, lanes);
  if (kCut && left < static_cast<int>(hn::Lanes(d))) {
    weights = hn::IfThenElseZero(hn::FirstN(d, static_cast<std::size_t>(left)),
                                 weights);
  }
  BlendBytes(d, out, colour, weights);
}

// Glyph runs' blended spans, Lanes(GlyphD16) bytes a block, a weight per
// byte from GlyphRuns::lanes. Block k starts at byte k * Lanes, channel
// k * Lanes % 3 of a pixel, so three blocks in a row take the colour's
// bytes from three phases, `c0`, `c1` and `c2`. Callgrind,
// bench/glyph_bench, one pass, AVX2 (hand-written AVX2 kernel) / SSE4 /
// SSSE3 / scalar: a report line 33.7 k (35.7 k) / 49.2 k / 52.6 k / 146 k
// instructions, the labels 110 k (117 k) / 183 k / 194 k / 513 k. An AVX2
// block is 12 instructions with the loop's, 15 when the move's sign came
// after the product.
//
// `count` pixels from `out` on, weights from `lanes` on. Past a whole
// span's end lie zero weights, which leave pixels as they are; past a span
// `cut` on the right lie weights of pixels that must not change, so its
// last block leaves them out. Blocks come unrolled in phase order so each
// takes its colour from a register: indexing the colours took a sixth of
// the glyphs' instructions.
template <bool kCut>
HWY_INLINE void SpanInBlocks(std::uint8_t* out, const std::uint16_t* lanes,
                             int count, GlyphV16 c0, GlyphV16 c1, GlyphV16 c2) {
  const int bytes = 3 * count;
  const auto block = static_cast<int>(hn::Lanes(GlyphD16()));
  for (int at = 0;; at += 3 * block) {
    if (at >= bytes) return;
    Block<kCut>(out + at, lanes + at, bytes - at, c0);
    if (at + block >= bytes) return;
    Block<kCut>(out + at + block, lanes + at + block, bytes - at - block, c1);
    if (at + 2 * block >= bytes) return;
    Block<kCut>(out + at + 2 * block, lanes + at + 2 * block,
                bytes - at - 2 * block, c2);
  }
}

// `count` pixels from `out` on, weights from `lanes` on, blocks taking
// their colour from `c0`, `c1` and `c2` in turn.
HWY_INLINE void BlendSpan(std::uint8_t* out, const std::uint16_t* lanes,
                          int count, bool cut, GlyphV16 c0, GlyphV16 c1,
                          GlyphV16 c2) {
  if (cut) {
    SpanInBlocks<true>(out, lanes, count, c0, c1, c2);
  } else {
    SpanInBlocks<false>(out, lanes, count, c0, c1, c2);
  }
}

#endif  // HWY_TARGET == HWY_SCALAR

// Columns [x0, x1) of `span`, blended spans by BlendSpan with `inks`, the
// colour in the form the target's BlendSpan takes it.
template <class... Inks>
HWY_INLINE void PutSpan(const GlyphRuns& runs, const GlyphRuns::Span& span,
                        int x0, int x1, const SquareTarget& target, Rgb colour,
                        std::optional<SolidFill>& fill, const Inks&... inks) {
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
  BlendSpan(out, runs.lanes.data() + span.lanes_at + 3 * (x0 - span.x0),
            x1 - x0, x1 != span.x0 + span.count, inks...);
}

// Whether span `k` is one the target leaves out.
template <bool kSkips>
HWY_INLINE bool LeftOut(const SquareTarget& target, std::size_t k) {
  return kSkips && (target.covered[k / 64] >> (k % 64) & 1) != 0;
}

// Writes or blends each span, but those left out, clipped to the target
// unless the whole box of the spans shows.
template <bool kSkips, class... Inks>
HWY_INLINE void PutSpans(const GlyphRuns& runs, const SquareTarget& target,
                         Rgb colour, const Inks&... inks) {
  std::optional<SolidFill> fill;
  const std::size_t spans = runs.spans.size();
  if (target.row0 <= runs.row0 && runs.row1 <= target.row1 &&
      target.col0 <= runs.col0 && runs.col1 <= target.col1) {
    for (std::size_t k = 0; k < spans; ++k) {
      const GlyphRuns::Span& span = runs.spans[k];
      if (LeftOut<kSkips>(target, k)) continue;
      PutSpan(runs, span, span.x0, span.x0 + span.count, target, colour, fill,
              inks...);
    }
    return;
  }
  for (std::size_t k = 0; k < spans; ++k) {
    const GlyphRuns::Span& span = runs.spans[k];
    if (span.row >= target.row1) break;
    if (span.row < target.row0 || LeftOut<kSkips>(target, k)) continue;
    const int x0 = std::max<int>(span.x0, target.col0);
    const int x1 = std::min<int>(span.x0 + span.count, target.col1);
    if (x0 < x1) PutSpan(runs, span, x0, x1, target, colour, fill, inks...);
  }
}

// PutSpans, with spans left out only where the target says: a square
// drawn whole pays nothing for the test.
template <class... Inks>
HWY_INLINE void PutShownSpans(const GlyphRuns& runs, const SquareTarget& target,
                              Rgb colour, const Inks&... inks) {
  if (target.covered != nullptr) {
    PutSpans<true>(runs, target, colour, inks...);
  } else {
    PutSpans<false>(runs, target, colour, inks...);
  }
}

}  // namespace

// Flattened: the scan's templates are built for the baseline, and the
// spans' kernels are inlined into them only here.
[[gnu::flatten]] void DrawStroke(const Stroke& stroke, Rgb colour,
                                 BandPixels band,
                                 const std::uint64_t* covered_rows) {
  const Pixel first{0, band.first_row()};
  const Pixel last{band.width() - 1, band.end_row() - 1};
  StrokeBlit blit(band, stroke, colour, LeftOutRows(covered_rows, stroke));
  stroke.ScanWholeRows(first, last, blit);
}

void BlendGlyphRuns(const GlyphRuns& runs, const SquareTarget& target,
                    Rgb colour) {
#if HWY_TARGET == HWY_SCALAR
  PutShownSpans(runs, target, colour, colour);
#else
  const GlyphD16 d;
  const auto lanes = static_cast<int>(hn::Lanes(d));
  PutShownSpans(runs, target, colour, PhaseColour(d, colour, 0),
                PhaseColour(d, colour, lanes % 3),
                PhaseColour(d, colour, 2 * lanes % 3));
#endif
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

// Whether the first `spans` bits of `covered` are all set.
bool AllCovered(const std::uint64_t* covered, std::size_t spans) {
  for (; spans >= 64; spans -= 64) {
    if (*covered++ != ~std::uint64_t{0}) return false;
  }
  const std::uint64_t last = (std::uint64_t{1} << spans) - 1;
  return spans == 0 || (*covered & last) == last;
}

}  // namespace

void Blitter::DrawStroke(const Stroke& stroke, Rgb colour,
                         const std::uint64_t* covered_rows) {
  if (raster_.rows() == 0 || stroke.empty()) return;
  HWY_DYNAMIC_DISPATCH(DrawStroke)(stroke, colour, Pixels(), covered_rows);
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

void Blitter::BlendRuns(int x, int y, const GlyphRuns& runs, Rgb colour,
                        const std::uint64_t* covered) {
  // Squares lie anywhere a text's anchor may put them: the visible part is
  // worked out in 64 bits and held to the rows and columns a square has.
  const auto in_square = [](std::int64_t at) {
    return static_cast<int>(std::clamp<std::int64_t>(at, 0, kMaxSquareSide));
  };
  // A square covered whole costs one look at its bits.
  if (covered != nullptr && AllCovered(covered, runs.spans.size())) return;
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
      .col1 = col1,
      .covered = covered};
  HWY_DYNAMIC_DISPATCH(BlendGlyphRuns)(runs, target, colour);
}

void Blitter::BlendGlyph(int x, int y, const Glyph& glyph, Rgb colour,
                         const std::uint64_t* covered) {
  BlendRuns(x, y, *glyph.runs, colour, covered);
}

}  // namespace picture
#endif  // HWY_ONCE
