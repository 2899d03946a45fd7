#include "picture/blitter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
  StrokeBlit(Raster& raster, Rgb colour)
      : raster_(raster), colour_(colour), fill_(colour) {}
  void Solid(int y, int x0, int x1) { fill_(raster_.PixelAt(x0, y), x1 - x0); }
  void Ramps(int y, int x0, int x1, Ramp a, Ramp b) {
    RampsPixelByPixel(raster_.PixelAt(x0, y), x1 - x0, a, b, colour_);
  }
  void Depths(int y, int x0, int x1, const Ramp* sides, int count) {
    DepthsPixelByPixel(raster_.PixelAt(x0, y), x1 - x0, sides, count, colour_);
  }

 private:
  Raster& raster_;
  Rgb colour_;
  SolidFill fill_;
};

class GlyphBlit {
 public:
  explicit GlyphBlit(Rgb colour) : colour_(colour) {}
  void Span(std::uint8_t* out, const std::uint16_t* lanes, int count,
            bool /*cut*/) const {
    for (int i = 0; i < count; ++i) {
      const std::uint16_t lane = lanes[3 * i];
      PutWeighted(out + 3 * i, colour_,
                  lane == 256 ? kSolid : static_cast<Weight>(lane));
    }
  }

 private:
  Rgb colour_;
};

#else

// Strokes take 8 pixels a step, in vectors of 8 lanes of 16 bits: a
// link's row is 8 pixels wide on average. Glyph spans take blocks of at
// most 16 bytes, a glyph's blended span being a few blocks long: wider
// vectors would mostly blend zero weights.
using D16 = hn::CappedTag<std::uint16_t, 8>;
using D8 = hn::Rebind<std::uint8_t, D16>;
using D32 = hn::Repartition<std::int32_t, D16>;
using V16 = hn::Vec<D16>;
using V32 = hn::Vec<D32>;
using GlyphD16 = hn::CappedTag<std::uint16_t, 16>;
using GlyphD8 = hn::Rebind<std::uint8_t, GlyphD16>;
using GlyphV16 = hn::Vec<GlyphD16>;

// BlendPixel's rule on pixel bytes `d` in 16-bit lanes, towards the
// colour's bytes `c` with weights `w` of 0 to 256: the size of each move,
// |S - D| * w >> 8, is worked out unsigned (at most 255 * 256 fits a lane)
// and then added or taken away.
template <class V>
HWY_INLINE V BlendLanes(V d, V c, V w) {
  const V up = hn::SaturatedSub(c, d);
  const V down = hn::SaturatedSub(d, c);
  const V move = hn::ShiftRight<8>(hn::Mul(hn::Or(up, down), w));
  return hn::Sub(hn::Add(d, hn::Min(move, up)), hn::Min(move, down));
}

template <class D16x, class V8>
HWY_INLINE hn::Vec<D16x> Widen(D16x d16, V8 bytes) {
  return hn::PromoteTo(d16, bytes);
}
template <class D8x, class D16x>
HWY_INLINE hn::Vec<D8x> Narrow(D8x d8, D16x, hn::Vec<D16x> lanes) {
  return hn::DemoteTo(d8, hn::BitCast(hn::RebindToSigned<D16x>(), lanes));
}

// Weights of 0 to 256 from two vectors of 32-bit lanes, the low pixels
// first.
HWY_INLINE V16 Pack(V32 low, V32 high) {
  const hn::Rebind<std::int16_t, D32> half;
  const hn::RebindToSigned<D16> d16;
  return hn::BitCast(D16(), hn::Combine(d16, hn::DemoteTo(half, high),
                                        hn::DemoteTo(half, low)));
}

// Opacities in units of 1/kDepthOne to lane weights: WeightOfOpacity, with
// solid as 256.
HWY_INLINE V32 LaneWeights(V32 opacity) {
  const D32 d;
  const V32 weights = hn::ShiftRight<kDepthShift - 8>(opacity);
  return hn::Add(weights, hn::IfThenElseZero(hn::Eq(weights, hn::Set(d, 255)),
                                             hn::Set(d, 1)));
}

// One side's depths over the pixels of a step, in two vectors of 32-bit
// lanes, stepped along the row.
class LaneRamp {
 public:
  LaneRamp() = default;
  explicit LaneRamp(Ramp ramp) {
    const D32 d;
    const auto step = static_cast<std::int32_t>(ramp.step);
    low_ = hn::Add(hn::Set(d, static_cast<std::int32_t>(ramp.depth)),
                   hn::Mul(hn::Iota(d, 0), hn::Set(d, step)));
    const auto half = static_cast<std::int32_t>(hn::Lanes(d));
    high_ = hn::Add(low_, hn::Set(d, half * step));
    on_ = hn::Set(d, 2 * half * step);
  }
  [[nodiscard]] V32 low() const { return low_; }
  [[nodiscard]] V32 high() const { return high_; }
  void Next() {
    low_ = hn::Add(low_, on_);
    high_ = hn::Add(high_, on_);
  }

 private:
  V32 low_, high_, on_;
};

// RampWeight of the lesser of two depths, 32-bit lanes.
HWY_INLINE V32 LesserWeights(V32 a, V32 b) {
  const D32 d;
  const V32 opacity = hn::Min(hn::Max(hn::Min(a, b), hn::Zero(d)),
                              hn::Set(d, static_cast<std::int32_t>(kDepthOne)));
  return LaneWeights(opacity);
}

// WeightOfDepths in every lane: an opacity of at most kDepthOne times a
// depth below it is below 2^32, so the low 32 bits of the product, shifted
// unsigned, are the product's.
HWY_INLINE V32 ProductWeights(const V32* depths, int count) {
  const D32 d;
  const hn::RebindToUnsigned<D32> du;
  const V32 one = hn::Set(d, static_cast<std::int32_t>(kDepthOne));
  V32 opacity = one;
  for (int k = 0; k < count; ++k) {
    const V32 product = hn::BitCast(
        d, hn::ShiftRight<kDepthShift>(hn::BitCast(
               du, hn::Mul(opacity, hn::Max(depths[k], hn::Zero(d))))));
    opacity = hn::IfThenElse(hn::Lt(depths[k], one), product, opacity);
  }
  return LaneWeights(opacity);
}

// The most pixels a span weighs in 32-bit lanes: a step is at most
// kDepthOne, so 2^12 pixels on from a depth below 2^28 a depth is still
// below 2^29.
constexpr int kMostLanePixels = (1 << 12) - 3 * 16;

// Whether a side's depths from `ramp` on fit 32-bit lanes over
// kMostLanePixels pixels.
bool FitsLanes(Ramp ramp) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 28;
  return ramp.depth > -kLimit && ramp.depth < kLimit;
}

// Byte j of a block starting at channel p of a pixel (its phase) is
// channel kChannels[p + j].
alignas(64) constexpr std::uint16_t kChannels[3 * 16 + 2] = {
    0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0,
    1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1};

// The colour's bytes from phase `phase` on, in 16-bit lanes, made from
// constants in registers: a load of bytes just stored would wait for the
// stores, longer than a glyph's blend takes.
template <class D>
HWY_INLINE hn::Vec<D> PhaseColour(D d, Rgb colour, int phase) {
  const auto channel = hn::LoadU(d, kChannels + phase);
  return hn::IfThenElse(
      hn::Eq(channel, hn::Zero(d)), hn::Set(d, colour.r),
      hn::IfThenElse(hn::Eq(channel, hn::Set(d, 1)), hn::Set(d, colour.g),
                     hn::Set(d, colour.b)));
}

// The pixels of a stroke's spans, a step of Lanes(D16) pixels at a time.
class StrokeBlit {
 public:
  StrokeBlit(Raster& raster, Rgb colour)
      : raster_(raster),
        end_(raster.MemoryEnd()),
        colour_(colour),
        fill_(colour),
        colour_blocks_{PhaseColour(D16(), colour, 0),
                       PhaseColour(D16(), colour, 2),
                       PhaseColour(D16(), colour, 1)} {}

  void Solid(int y, int x0, int x1) { fill_(raster_.PixelAt(x0, y), x1 - x0); }

  void Ramps(int y, int x0, int x1, Ramp a, Ramp b) {
    std::uint8_t* const out = raster_.PixelAt(x0, y);
    const int count = x1 - x0;
    if (count > kMostLanePixels || !FitsLanes(a) || !FitsLanes(b)) {
      RampsPixelByPixel(out, count, a, b, colour_);
      return;
    }
    LaneRamp lanes_a(a), lanes_b(b);
    Blend(out, count, [&] {
      const V16 weights = Pack(LesserWeights(lanes_a.low(), lanes_b.low()),
                               LesserWeights(lanes_a.high(), lanes_b.high()));
      lanes_a.Next();
      lanes_b.Next();
      return weights;
    });
  }

  void Depths(int y, int x0, int x1, const Ramp* sides, int count) {
    std::uint8_t* const out = raster_.PixelAt(x0, y);
    const int pixels = x1 - x0;
    bool fits = pixels <= kMostLanePixels;
    for (int k = 0; k < count; ++k) fits = fits && FitsLanes(sides[k]);
    if (!fits) {
      DepthsPixelByPixel(out, pixels, sides, count, colour_);
      return;
    }
    LaneRamp lanes[4];
    for (int k = 0; k < count; ++k) lanes[k] = LaneRamp(sides[k]);
    Blend(out, pixels, [&] {
      V32 low[4], high[4];
      for (int k = 0; k < count; ++k) {
        low[k] = lanes[k].low();
        high[k] = lanes[k].high();
        lanes[k].Next();
      }
      return Pack(ProductWeights(low, count), ProductWeights(high, count));
    });
  }

 private:
  // Blends `count` pixels from `out` on, each step's weights from
  // next_weights(). The last step blends whole vectors too, its lanes past
  // the span weighing 0, which rewrites those bytes unchanged; only where
  // the raster's memory ends does it go through a copy.
  template <typename NextWeights>
  HWY_INLINE void Blend(std::uint8_t* out, int count,
                        NextWeights next_weights) {
    const D16 d;
    const auto lanes = static_cast<int>(hn::Lanes(d));
    for (int i = 0; i < count; i += lanes, out += 3 * lanes) {
      V16 weights = next_weights();
      const int left = count - i;
      if (left < lanes) {
        weights = hn::IfThenElseZero(
            hn::FirstN(d, static_cast<std::size_t>(left)), weights);
      }
      if (end_ - out >= 3 * 8) {
        BlendStep(out, weights);
        continue;
      }
      alignas(16) std::uint8_t copy[3 * 8] = {};
      const auto bytes = 3 * static_cast<std::size_t>(std::min(left, lanes));
      std::memcpy(copy, out, bytes);
      BlendStep(copy, weights);
      std::memcpy(out, copy, bytes);
    }
  }

  // Eight pixels, 24 bytes, in three blocks of eight bytes, each byte
  // weighed by its pixel's weight.
  HWY_INLINE void BlendStep(std::uint8_t* out, V16 weights) const {
    // Byte pairs of the weights of pixels 0 0 0 1 1 1 2 2, 2 3 3 3 4 4 4 5
    // and 5 5 6 6 6 7 7 7.
    alignas(16) static constexpr std::uint8_t kPixelOfByte[3][16] = {
        {0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5},
        {4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11},
        {10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15}};
    const D16 d16;
    const D8 d8;
    const hn::Repartition<std::uint8_t, D16> bytes;
    for (int k = 0; k < 3; ++k) {
      const V16 byte_weights = hn::BitCast(
          d16, hn::TableLookupBytes(hn::BitCast(bytes, weights),
                                    hn::Load(bytes, kPixelOfByte[k])));
      std::uint8_t* const block = out + 8 * k;
      hn::StoreU(Narrow(d8, d16,
                        BlendLanes(Widen(d16, hn::LoadU(d8, block)),
                                   colour_blocks_[k], byte_weights)),
                 d8, block);
    }
  }

  Raster& raster_;
  const std::uint8_t* end_;
  Rgb colour_;
  SolidFill fill_;
  V16 colour_blocks_[3];
};

// Glyph runs' blended spans, a block of Lanes(GlyphD16) bytes at a time,
// one weight per byte from GlyphRuns::lanes. Block k starts at byte
// k * Lanes, which is channel k * Lanes % 3 of a pixel: three blocks in a
// row take the colour's bytes from three phases.
class GlyphBlit {
 public:
  explicit GlyphBlit(Rgb colour) {
    const GlyphD16 d;
    const auto lanes = static_cast<int>(hn::Lanes(d));
    for (int k = 0; k < 3; ++k) {
      colour_[k] = PhaseColour(d, colour, k * lanes % 3);
    }
  }

  // `count` pixels from `out` on, their weights from `lanes` on. Past the
  // end of a whole span lie zero weights, which leave the pixels as they
  // are; a span `cut` on the right has the weights of pixels that must not
  // change there, so its last block leaves them out.
  void Span(std::uint8_t* out, const std::uint16_t* lanes, int count,
            bool cut) const {
    const GlyphD16 d;
    const GlyphD8 d8;
    const auto block = static_cast<int>(hn::Lanes(d));
    const int bytes = 3 * count;
    for (int at = 0, k = 0; at < bytes; at += block, k = k == 2 ? 0 : k + 1) {
      GlyphV16 weights = hn::LoadU(d, lanes + at);
      if (cut && bytes - at < block) {
        weights = hn::IfThenElseZero(
            hn::FirstN(d, static_cast<std::size_t>(bytes - at)), weights);
      }
      hn::StoreU(Narrow(d8, d,
                        BlendLanes(Widen(d, hn::LoadU(d8, out + at)),
                                   colour_[k], weights)),
                 d8, out + at);
    }
  }

 private:
  GlyphV16 colour_[3];
};

#endif  // HWY_TARGET == HWY_SCALAR

// Columns [x0, x1) of `span`.
HWY_INLINE void PutSpan(const GlyphRuns& runs, const GlyphRuns::Span& span,
                        int x0, int x1, const SquareTarget& target,
                        const SolidFill& fill, const GlyphBlit& blit) {
  std::uint8_t* out =
      target.pixels +
      static_cast<std::size_t>(target.y + span.row) * target.stride +
      3 * static_cast<std::size_t>(target.x + x0);
  if (span.solid) {
    fill(out, x1 - x0);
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
  if (raster.rows() == 0) return;
  StrokeBlit blit(raster, colour);
  stroke.Scan(Pixel{0, raster.first_row()},
              Pixel{raster.width() - 1, raster.end_row() - 1}, blit);
}

// Writes or blends each span, clipped to the target unless the whole box
// of the spans shows.
void BlendGlyphRuns(const GlyphRuns& runs, const SquareTarget& target,
                    Rgb colour) {
  const SolidFill fill(colour);
  const GlyphBlit blit(colour);
  if (target.row0 <= runs.row0 && runs.row1 <= target.row1 &&
      target.col0 <= runs.col0 && runs.col1 <= target.col1) {
    for (const GlyphRuns::Span& span : runs.spans) {
      PutSpan(runs, span, span.x0, span.x0 + span.count, target, fill, blit);
    }
    return;
  }
  for (const GlyphRuns::Span& span : runs.spans) {
    if (span.row >= target.row1) break;
    if (span.row < target.row0) continue;
    const int x0 = std::max<int>(span.x0, target.col0);
    const int x1 = std::min<int>(span.x0 + span.count, target.col1);
    if (x0 < x1) PutSpan(runs, span, x0, x1, target, fill, blit);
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

// A vector block of glyph lanes reaches at most 15 past a span's last
// byte: into the zeros that follow the span's weights, and into the
// raster's reach.
static_assert(GlyphRuns::kLanesPadding >= 15);
static_assert(kRasterReach >= 15);

// Rows and columns of a glyph square are counted in 16 bits.
constexpr std::int64_t kMaxSquareSide = 65536;

}  // namespace

void DrawStroke(const Stroke& stroke, Rgb colour, Raster& raster) {
  HWY_DYNAMIC_DISPATCH(DrawStroke)(stroke, colour, raster);
}

void Blitter::DrawStroke(const Stroke& stroke, Rgb colour) {
  picture::DrawStroke(stroke, colour, raster_);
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

void Blitter::Paint(const Mask& mask, int dx, int dy, Rgb colour) {
  const SolidFill fill(colour);
  for (const Mask::Run& run : mask.runs) {
    const int y = run.y + dy;
    if (y < raster_.first_row() || y >= raster_.end_row()) continue;
    const int x0 = std::max(run.x0 + dx, 0);
    const int x1 = std::min(run.x1 + dx, raster_.width());
    if (x0 < x1) fill(raster_.PixelAt(x0, y), x1 - x0);
  }
  for (const Mask::Edge& edge : mask.edges) {
    Edge(edge.x + dx, edge.y + dy, edge.weight, colour);
  }
}

void Blitter::BlendSquare(int x, int y, int size,
                          std::span<const std::uint8_t> weights, Rgb colour) {
  const int row0 = std::max(y, raster_.first_row());
  const int row1 = std::min(y + size, raster_.end_row());
  const int col0 = std::max(x, 0);
  const int col1 = std::min(x + size, raster_.width());
  if (row0 >= row1 || col0 >= col1) return;
  if (weights.size() <
      static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {
    return;
  }
  const int count = col1 - col0;
  for (int row = row0; row < row1; ++row) {
    const std::uint8_t* in =
        weights.data() +
        static_cast<std::size_t>(row - y) * static_cast<std::size_t>(size) +
        static_cast<std::size_t>(col0 - x);
    std::uint8_t* out = raster_.PixelAt(col0, row);
    int i = 0;
    // Glyph squares are mostly empty: skip eight empty bytes at a time.
    for (; i + 8 <= count; i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, in + i, sizeof eight);
      if (eight == 0) continue;
      for (int k = i; k < i + 8; ++k) PutWeighted(out + 3 * k, colour, in[k]);
    }
    for (; i < count; ++i) PutWeighted(out + 3 * i, colour, in[i]);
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
  if (glyph.runs != nullptr) {
    BlendRuns(x, y, *glyph.runs, colour);
    return;
  }
  BlendSquare(x, y, glyph.size, glyph.coverage, colour);
}

}  // namespace picture
#endif  // HWY_ONCE
