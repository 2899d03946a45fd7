#include "picture/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "picture/lane_blend.h"

namespace picture {
namespace {

// Solid pixels x0 <= x < x1 of row y. Pixels must arrive row by row, left
// to right, so solid neighbours merge into runs.
void AddRun(Mask& mask, int y, int x0, int x1) {
  if (x0 >= x1) return;
  if (!mask.runs.empty() && mask.runs.back().y == y &&
      mask.runs.back().x1 == x0) {
    mask.runs.back().x1 = x1;
    return;
  }
  mask.runs.push_back({y, x0, x1});
}

void AddPixel(Mask& mask, int x, int y, Weight weight) {
  if (weight == 0) return;
  if (weight != kSolid) {
    mask.edges.push_back({x, y, weight});
    return;
  }
  AddRun(mask, y, x, x + 1);
}

// Fixed-point unit of a stroke's depths.
constexpr int kOneShift = 16;
constexpr std::int64_t kOne = std::int64_t{1} << kOneShift;

// Keeps row bounds finite before they become whole pixels.
constexpr double kFar = 1e9;

// std::floor and std::ceil for values within +-kFar, without a library call.
int FloorToInt(double value) {
  const int truncated = static_cast<int>(value);
  return truncated - (value < truncated ? 1 : 0);
}

int CeilToInt(double value) {
  const int truncated = static_cast<int>(value);
  return truncated + (value > truncated ? 1 : 0);
}

// The weight of an opacity in units of 1/kOne: 255/256 or more is solid,
// anything less floor(opacity * 256).
Weight WeightOfFixed(std::int64_t opacity) {
  if (opacity >= kOne - kOne / 256) return kSolid;
  return static_cast<Weight>(opacity >> (kOneShift - 8));
}

// The pixels of one row: x0 <= x <= x1 touched, s0 <= x <= s1 solid
// (none when s0 > s1).
struct RowSpan {
  int x0;
  int x1;
  int s0;
  int s1;
};

// A row's pixels from where it crosses into the sides (lo, hi) and into
// their solid depth (solid_lo, solid_hi), within first.x .. last.x.
[[gnu::always_inline]] inline RowSpan SpanOf(double lo, double hi,
                                             double solid_lo, double solid_hi,
                                             bool can_be_solid, Pixel first,
                                             Pixel last) {
  RowSpan span;
  span.x0 = std::max(FloorToInt(std::clamp(lo, -kFar, kFar)) + 1, first.x);
  span.x1 = std::min(CeilToInt(std::clamp(hi, -kFar, kFar)) - 1, last.x);
  span.s0 = span.x1 + 1;
  span.s1 = span.x1;
  if (can_be_solid && span.x0 <= span.x1) {
    span.s0 = std::clamp(CeilToInt(std::clamp(solid_lo, -kFar, kFar)), span.x0,
                         span.x1 + 1);
    span.s1 = std::clamp(FloorToInt(std::clamp(solid_hi, -kFar, kFar)),
                         span.s0 - 1, span.x1);
  }
  return span;
}

// The weight of a pixel `depth` deep inside the one side that fades it.
Weight RampWeight(std::int64_t depth) {
  return depth <= 0 ? Weight{0} : WeightOfFixed(std::min(depth, kOne));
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

// A side that fades none of the pixels it is paired with.
constexpr Ramp kNeverFades{kOne, 0};

// Blends `count` pixels from `out` on, each weighing RampWeight of the
// lesser of the two sides' depths in it.
void BlendRampsPixelByPixel(std::uint8_t* out, int count, Ramp a, Ramp b,
                            Rgb colour) {
  for (int i = 0; i < count; ++i, out += 3) {
    PutWeighted(out, colour,
                RampWeight(std::min(a.At(i).depth, b.At(i).depth)));
  }
}

// The most pixels a row of ramps weighs in 32-bit lanes: a step is at most
// kOne, so 2^12 pixels on from a depth below 2^28 a depth is still below
// 2^29.
constexpr int kMostLanePixels = (1 << 12) - 3;

// Whether a side's depths from `depth` on fit 32-bit lanes over
// kMostLanePixels pixels.
bool FitsLanes(std::int64_t depth) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 28;
  return depth > -kLimit && depth < kLimit;
}

#if defined(__SSE2__)
// Eight pixels, 24 bytes, blended at once with the AVX2 form of the block
// kernel: a row of a link of width 4 is eight pixels wide on average, and
// one block of eight takes about as many instructions as a block of four
// with SSE2 did.
class EightPixels {
 public:
  [[gnu::target("avx2")]] explicit EightPixels(Rgb colour) {
    const PhaseBytes phases = PhaseBlocks(colour);
    head_colour_ = _mm256_cvtepu8_epi16(phases.phase[0]);
    // Byte 16 of a block is channel 1 of a pixel.
    tail_colour_ = _mm_cvtepu8_epi16(phases.phase[1]);
  }

  // Eight pixels from `out` on, weighed by the 32-bit lanes of `weights`,
  // 0 to 256.
  [[gnu::target("avx2"), gnu::always_inline]] void Blend(
      std::uint8_t* out, __m256i weights) const {
    const __m128i eight = _mm_packs_epi32(_mm256_castsi256_si128(weights),
                                          _mm256_extracti128_si256(weights, 1));
    // A weight per byte: pixels 0 0 0 1 1 1 2 2, 2 3 3 3 4 4 4 5 for the
    // first 16 bytes, 5 5 6 6 6 7 7 7 for the last 8.
    const __m256i head_weights = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(eight),
        _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 4, 5,
                         6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11));
    const __m128i tail_weights =
        _mm_shuffle_epi8(eight, _mm_setr_epi8(10, 11, 10, 11, 12, 13, 12, 13,
                                              12, 13, 14, 15, 14, 15, 14, 15));
    const __m128i head =
        BlendBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)),
                   head_colour_, head_weights);
    // The last eight bytes by the same rule as BlendBlock's.
    const __m128i d = _mm_cvtepu8_epi16(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 16)));
    const __m128i diff = _mm_sub_epi16(tail_colour_, d);
    const __m128i step =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_abs_epi16(diff), tail_weights), 8);
    const __m128i tail = _mm_add_epi16(d, _mm_sign_epi16(step, diff));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16),
                     _mm_packus_epi16(tail, tail));
  }

 private:
  __m256i head_colour_;
  __m128i tail_colour_;
};

// 0 to 7 in 32-bit lanes: a lane's pixel within its block of eight.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i PixelLanes() {
  return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}

// Weights of lanes from `left` on taken as 0.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i KeepFirst(
    int left, __m256i weights) {
  return _mm256_and_si256(
      weights, _mm256_cmpgt_epi32(_mm256_set1_epi32(left), PixelLanes()));
}

// The pixels of a stroke's middle rows, each weighing what the lesser
// depth of the two long sides gives, eight at a time.
class WideRamps {
 public:
  [[gnu::target("avx2")]] WideRamps(Rgb colour, std::int64_t a_step,
                                    std::int64_t b_step)
      : eight_(colour) {
    const auto a32 = static_cast<std::int32_t>(a_step);
    const auto b32 = static_cast<std::int32_t>(b_step);
    a_steps_ = _mm256_mullo_epi32(PixelLanes(), _mm256_set1_epi32(a32));
    b_steps_ = _mm256_mullo_epi32(PixelLanes(), _mm256_set1_epi32(b32));
    a_eight_ = _mm256_set1_epi32(8 * a32);
    b_eight_ = _mm256_set1_epi32(8 * b32);
  }

  // Blends `count` pixels from `out` on whose depths in the first are
  // `a` and `b`, and rewrites unchanged the pixels after them up to the
  // end of their block of eight.
  // REQUIRES: 0 < count <= kMostLanePixels; FitsLanes of both depths; the pixel
  // memory reaches 24 bytes past the start of the last block.
  [[gnu::target("avx2"), gnu::always_inline]] void Row(std::uint8_t* out,
                                                       int count, Ramp a,
                                                       Ramp b) const {
    __m256i a_depths = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<std::int32_t>(a.depth)), a_steps_);
    __m256i b_depths = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<std::int32_t>(b.depth)), b_steps_);
    for (int left = count;; left -= 8, out += 24) {
      eight_.Blend(out, KeepFirst(left, Weights(a_depths, b_depths)));
      if (left <= 8) return;
      a_depths = _mm256_add_epi32(a_depths, a_eight_);
      b_depths = _mm256_add_epi32(b_depths, b_eight_);
    }
  }

 private:
  // RampWeight of the lesser depth in each 32-bit lane, with solid as 256
  // for the blend kernel.
  [[gnu::target("avx2"), gnu::always_inline]] static __m256i Weights(
      __m256i a_depths, __m256i b_depths) {
    const __m256i full = _mm256_set1_epi32(255);
    __m256i weights =
        _mm256_srai_epi32(_mm256_min_epi32(a_depths, b_depths), 8);
    weights = _mm256_min_epi32(
        _mm256_max_epi32(weights, _mm256_setzero_si256()), full);
    return _mm256_sub_epi32(weights, _mm256_cmpeq_epi32(weights, full));
  }

  EightPixels eight_;
  __m256i a_steps_;
  __m256i b_steps_;
  __m256i a_eight_;
  __m256i b_eight_;
};

#endif

}  // namespace

// The end points are put in one fixed order first, so that A->B and B->A run
// the very same operations and cannot differ in a last bit.
Stroke::Stroke(Pixel a, Pixel b, int width) {
  if (a == b) return;
  if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::swap(a, b);
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  const double half = width / 2.0;
  const double off_x = -dy / length * half;
  const double off_y = dx / length * half;
  const double xs[4] = {std::round(a.x + off_x), std::round(b.x + off_x),
                        std::round(b.x - off_x), std::round(a.x - off_x)};
  const double ys[4] = {std::round(a.y + off_y), std::round(b.y + off_y),
                        std::round(b.y - off_y), std::round(a.y - off_y)};
  double twice_area = 0;
  for (int i = 0; i < 4; ++i) {
    twice_area += xs[i] * ys[(i + 1) % 4] - xs[(i + 1) % 4] * ys[i];
  }
  if (twice_area == 0) return;
  // The inside lies left of every side when the corners run one way round,
  // right of it when they run the other.
  const double turn = twice_area > 0 ? 1.0 : -1.0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const double ex = xs[j] - xs[i];
    const double ey = ys[j] - ys[i];
    const double side_length = std::sqrt(ex * ex + ey * ey);
    Side& side = side_[i];
    if (side_length == 0) {
      // Corners rounded onto each other: a side that never fades a pixel.
      side.at_origin = 2 * kOne;
    } else {
      const double nx = -ey / side_length * turn;
      const double ny = ex / side_length * turn;
      constexpr double kScale = static_cast<double>(kOne);
      side.per_x = std::llround(nx * kScale);
      side.per_y = std::llround(ny * kScale);
      side.at_origin = std::llround((0.5 - nx * xs[i] - ny * ys[i]) * kScale);
      if (side.per_x != 0) {
        const double inverse_per_x = 1.0 / static_cast<double>(side.per_x);
        side.crossing_at_origin =
            -static_cast<double>(side.at_origin) * inverse_per_x;
        side.crossing_per_y = -static_cast<double>(side.per_y) * inverse_per_x;
        side.solid_shift = kScale * inverse_per_x;
      }
    }
    if (side.per_x >= 0) left_[left_count_++] = i;
    if (side.per_x <= 0) right_[right_count_++] = i;
  }
  const auto [y_lo, y_hi] = std::minmax_element(ys, ys + 4);
  // A pixel row just beyond a corner can still be within half a pixel of
  // every side's line.
  first_row_ = static_cast<int>(*y_lo) - 1;
  last_row_ = static_cast<int>(*y_hi) + 1;
  FindMiddle();
}

// Sides 0 and 2 run along the segment, 1 and 3 across its ends. A row
// touches pixels between where it meets the two long sides' lines, and
// an end side's depth along the row lies between its depths at those two
// points, which change linearly with the row: where all four of them are
// a pixel deep with room to spare, the ends fade nothing.
void Stroke::FindMiddle() {
  const Side& first_long = side_[0];
  const Side& second_long = side_[2];
  if (first_long.per_x == 0 || second_long.per_x == 0 ||
      (first_long.per_x > 0) == (second_long.per_x > 0)) {
    return;
  }
  middle_left_ = first_long.per_x > 0 ? 0 : 2;
  middle_right_ = 2 - middle_left_;
  // Far more than the rounding of the doubles below.
  constexpr double kNeeded = static_cast<double>(kOne + kOne / 16);
  double lo = first_row_;
  double hi = last_row_;
  for (const int end : {1, 3}) {
    const Side& across = side_[end];
    for (const int along : {middle_left_, middle_right_}) {
      const Side& line = side_[along];
      const double at_origin =
          static_cast<double>(across.at_origin) +
          static_cast<double>(across.per_x) * line.crossing_at_origin;
      const double per_y =
          static_cast<double>(across.per_y) +
          static_cast<double>(across.per_x) * line.crossing_per_y;
      if (per_y > 0) {
        lo = std::max(lo, (kNeeded - at_origin) / per_y);
      } else if (per_y < 0) {
        hi = std::min(hi, (kNeeded - at_origin) / per_y);
      } else if (at_origin < kNeeded) {
        return;
      }
    }
  }
  if (lo > hi) return;
  // One row of room on either side.
  middle_first_ = CeilToInt(std::clamp(lo, -kFar, kFar)) + 1;
  middle_last_ = FloorToInt(std::clamp(hi, -kFar, kFar)) - 1;
  if (middle_first_ > middle_last_) return;
  // A row's pixels a pixel deep in both long sides lie between where it
  // turns solid in each; that stretch changes linearly from row to row,
  // so if it holds a whole pixel, with room for the doubles' rounding, in
  // the first and last middle rows, it holds one in every row between.
  const Side& left = side_[middle_left_];
  const Side& right = side_[middle_right_];
  const auto deep_stretch = [&](int y) {
    return (right.CrossingAt(y) + right.solid_shift) -
           (left.CrossingAt(y) + left.solid_shift);
  };
  constexpr double kWholePixel = 1.0 + 1.0 / 64;
  // Crossings and rows few enough to be stepped in fixed point
  // (BlendMiddleRowsAvx2); no link between pixels of a picture lies
  // further out or runs longer.
  constexpr double kMostCrossing = 1 << 30;
  const auto near = [&](const Side& side, int y) {
    return std::abs(side.CrossingAt(y)) < kMostCrossing;
  };
  constexpr int kMostRows = 1 << 24;
  middle_deep_ = deep_stretch(middle_first_) >= kWholePixel &&
                 deep_stretch(middle_last_) >= kWholePixel &&
                 middle_last_ - middle_first_ < kMostRows;
  for (const Side* side : {&left, &right}) {
    middle_deep_ =
        middle_deep_ && near(*side, middle_first_) && near(*side, middle_last_);
  }
}

template <typename Solid, typename Ramps, typename Edge>
void Stroke::Trace(Pixel first, Pixel last, Solid solid, Ramps ramps,
                   Edge edge) const {
  const int rows_begin = std::max(first.y, first_row_);
  const int rows_end = std::max(std::min(last.y, last_row_) + 1, rows_begin);
  const int middle_begin = std::clamp(middle_first_, rows_begin, rows_end);
  const int middle_end = std::clamp(middle_last_ + 1, middle_begin, rows_end);
  for (int y = rows_begin; y < middle_begin; ++y) {
    TraceRow(y, first, last, solid, ramps, edge);
  }
  // Copies: pixel stores could otherwise be taken to change them.
  const Side left = side_[middle_left_];
  const Side right = side_[middle_right_];
  for (int y = middle_begin; y < middle_end; ++y) {
    // The same bounds as TraceRow's with the ends left out, since they
    // change nothing here. Once one pixel lies a pixel deep inside both
    // long sides, every pixel left of it is a pixel deep in the right side
    // and every one right of it in the left side: no pixel has two sides
    // fading it, and the lesser depth weighs it. A row without such a pixel
    // goes the long way.
    const double lo = left.CrossingAt(y);
    const double hi = right.CrossingAt(y);
    const int x0 =
        std::max(FloorToInt(std::clamp(lo, -kFar, kFar)) + 1, first.x);
    const int x1 = std::min(CeilToInt(std::clamp(hi, -kFar, kFar)) - 1, last.x);
    if (x0 > x1) continue;
    const Ramp from_left{left.at_origin + left.per_y * y + left.per_x * x0,
                         left.per_x};
    const Ramp from_right{right.at_origin + right.per_y * y + right.per_x * x0,
                          right.per_x};
    // The first pixel a pixel deep in the left side, as far as the doubles
    // tell; the integers decide.
    const std::int64_t to_solid =
        CeilToInt(std::clamp(lo + left.solid_shift, -kFar, kFar)) -
        std::int64_t{x0};
    if (from_left.At(to_solid).depth >= kOne &&
        from_right.At(to_solid).depth >= kOne) {
      ramps(y, x0, x1 + 1, from_left, from_right);
    } else {
      TraceRow(y, first, last, solid, ramps, edge);
    }
  }
  for (int y = middle_end; y < rows_end; ++y) {
    TraceRow(y, first, last, solid, ramps, edge);
  }
}

// Inlined: called from code built for AVX2, code built without it would
// mix the two instruction forms, which costs this CPU dearly.
[[gnu::always_inline]] inline Stroke::RowCrossing Stroke::CrossRow(
    int y, int first_x, int last_x) const {
  RowCrossing crossing;
  // Pixel x is touched while its depth inside every side is above 0, and
  // solid while every depth is at least kOne.
  double lo = -kFar, hi = kFar;
  double solid_lo = -kFar, solid_hi = kFar;
  bool touched = true;
  bool can_be_solid = true;
  for (int i = 0; i < 4; ++i) {
    const Side& s = side_[i];
    crossing.depth[i] = s.at_origin + s.per_y * y;
    const double at = s.CrossingAt(y);
    const double solid_at = at + s.solid_shift;
    if (s.per_x > 0) {
      lo = std::max(lo, at);
      solid_lo = std::max(solid_lo, solid_at);
    } else if (s.per_x < 0) {
      hi = std::min(hi, at);
      solid_hi = std::min(solid_hi, solid_at);
    } else {
      touched = touched && crossing.depth[i] > 0;
      can_be_solid = can_be_solid && crossing.depth[i] >= kOne;
    }
  }
  const RowSpan span = SpanOf(lo, hi, solid_lo, solid_hi, can_be_solid,
                              Pixel{first_x, y}, Pixel{last_x, y});
  crossing.x0 = span.x0;
  crossing.x1 = touched ? span.x1 : span.x0 - 1;
  crossing.s0 = span.s0;
  crossing.s1 = span.s1;
  return crossing;
}

template <typename Solid, typename Ramps, typename Edge>
[[gnu::noinline]] void Stroke::TraceRow(int y, Pixel first, Pixel last,
                                        Solid& solid, Ramps& ramps,
                                        Edge& edge) const {
  static constexpr int kAll[4] = {0, 1, 2, 3};
  const RowCrossing span = CrossRow(y, first.x, last.x);
  const std::int64_t* const row = span.depth;
  if (span.x0 > span.x1) return;
  if (span.s0 > span.s1) {
    Fade(row, span.x0, span.x1 + 1, y, kAll, 4, solid, ramps, edge);
    return;
  }
  // Left of the solid run only the sides facing left can fade a pixel,
  // right of it only those facing right.
  Fade(row, span.x0, span.s0, y, left_, left_count_, solid, ramps, edge);
  solid(y, span.s0, span.s1 + 1);
  Fade(row, span.s1 + 1, span.x1 + 1, y, right_, right_count_, solid, ramps,
       edge);
}

template <typename Solid, typename Ramps, typename Edge>
void Stroke::Fade(const std::int64_t* row, int x_begin, int x_end, int y,
                  const int* sides, int count, Solid& solid, Ramps& ramps,
                  Edge& edge) const {
  if (x_begin >= x_end) return;
  std::int64_t depth[4];
  std::int64_t step[4];
  int fading = 0;
  for (int k = 0; k < count; ++k) {
    const Side& s = side_[sides[k]];
    const std::int64_t at_begin = row[sides[k]] + s.per_x * x_begin;
    const std::int64_t at_end = at_begin + s.per_x * (x_end - 1 - x_begin);
    // A side a whole pixel deep at both ends is so all along and leaves
    // every opacity as it is.
    if (at_begin >= kOne && at_end >= kOne) continue;
    depth[fading] = at_begin;
    step[fading] = s.per_x;
    ++fading;
  }
  if (fading <= 1) {
    // Along most of a stroke one side alone fades a pixel, and its depth is
    // the opacity.
    if (fading == 1) {
      ramps(y, x_begin, x_end, Ramp{depth[0], step[0]}, kNeverFades);
    } else {
      solid(y, x_begin, x_end);
    }
    return;
  }
  for (int x = x_begin; x < x_end; ++x) {
    std::int64_t opacity = kOne;
    for (int k = 0; k < fading; ++k) {
      const std::int64_t d = depth[k];
      depth[k] += step[k];
      if (d >= kOne) continue;
      opacity = d <= 0 ? 0 : opacity * d >> kOneShift;
    }
    edge(x, y, WeightOfFixed(opacity));
  }
}

#if defined(__SSE2__)
[[gnu::target("avx2")]] void Stroke::BlendMiddleRowsAvx2(int y_begin, int y_end,
                                                         Rgb colour,
                                                         Raster& raster) const {
  if (y_begin >= y_end) return;
  const Side left = side_[middle_left_];
  const Side right = side_[middle_right_];
  // Where rows cross the long sides, in units of 2^-32 pixel, stepped from
  // row to row: converting a double to a whole pixel twice a row took a
  // third of the time of these rows (bench/stroke_bench, BM_DrawStrokes/4:
  // 11.7 ms against 7.8). Over fewer than 2^24 rows the sum drifts less
  // than 2^-9 pixel from the doubles, and a pixel within 2^-8 pixel of a
  // side weighs 0 whichever side of it it is taken to lie, since a depth
  // changes by at most kOne a pixel.
  constexpr double kUnit = 4294967296.0;
  const WideRamps ramps(colour, left.per_x, right.per_x);
  const int last_x = raster.width() - 1;
  const std::uint8_t* const end =
      raster.MutableRow(raster.end_row() - 1).data() +
      3 * static_cast<std::size_t>(raster.width());
  std::int64_t lo = std::llround(left.CrossingAt(y_begin) * kUnit);
  std::int64_t hi = std::llround(right.CrossingAt(y_begin) * kUnit);
  const std::int64_t lo_step = std::llround(left.crossing_per_y * kUnit);
  const std::int64_t hi_step = std::llround(right.crossing_per_y * kUnit);
  // A row's depths at x = 0 and its pixels, stepped likewise.
  std::int64_t left_row = left.at_origin + left.per_y * y_begin;
  std::int64_t right_row = right.at_origin + right.per_y * y_begin;
  std::uint8_t* row = raster.MutableRow(y_begin).data();
  const auto stride = static_cast<std::ptrdiff_t>(raster.Row(y_begin).size());
  // Rows that need no check: where no row is cut short on the left, a
  // row's depths at its first pixel lie within the stroke's width of 0,
  // and a block of eight reaches past the row's end only into the next
  // row, which the last row of the raster has not.
  const bool whole_rows =
      raster.width() >= 8 && raster.width() <= kMostLanePixels &&
      left.CrossingAt(y_begin) >= -1.0 && left.CrossingAt(y_end - 1) >= -1.0;
  const int checked_from =
      whole_rows ? std::min(y_end, raster.end_row() - 1) : y_begin;
  for (int y = y_begin; y < y_end; ++y, lo += lo_step, hi += hi_step,
           left_row += left.per_y, right_row += right.per_y, row += stride) {
    const int x0 = std::max(static_cast<int>(lo >> 32) + 1, 0);
    // -((-hi) >> 32) is hi rounded up to a whole pixel.
    const int x1 = std::min(static_cast<int>(-(-hi >> 32)) - 1, last_x);
    if (x0 > x1) continue;
    const Ramp a{left_row + left.per_x * x0, left.per_x};
    const Ramp b{right_row + right.per_x * x0, right.per_x};
    std::uint8_t* const out = row + 3 * x0;
    const int count = x1 - x0 + 1;
    // The last block of eight starts at most count - 1 pixels on.
    if (y < checked_from ||
        (count <= kMostLanePixels && FitsLanes(a.depth) && FitsLanes(b.depth) &&
         end - out >= 3 * static_cast<std::ptrdiff_t>(count - 1) + 24)) {
      ramps.Row(out, count, a, b);
    } else {
      BlendRampsPixelByPixel(out, count, a, b, colour);
    }
  }
}
[[gnu::target("avx2")]] void Stroke::BlendRowsAvx2(int y_begin, int y_end,
                                                   Rgb colour,
                                                   Raster& raster) const {
  const EightPixels eight(colour);
  __m256i steps[4];
  __m256i eights[4];
  for (int i = 0; i < 4; ++i) {
    const auto step = static_cast<std::int32_t>(side_[i].per_x);
    steps[i] = _mm256_mullo_epi32(PixelLanes(), _mm256_set1_epi32(step));
    eights[i] = _mm256_set1_epi32(8 * step);
  }
  const __m256i one = _mm256_set1_epi32(static_cast<std::int32_t>(kOne));
  const __m256i full = _mm256_set1_epi32(255);
  const int last_x = raster.width() - 1;
  const std::uint8_t* const end =
      raster.MutableRow(raster.end_row() - 1).data() +
      3 * static_cast<std::size_t>(raster.width());
  for (int y = y_begin; y < y_end; ++y) {
    // Outside the pixels the row touches every pixel weighs 0.
    const RowCrossing crossing = CrossRow(y, 0, last_x);
    const std::int64_t* const row = crossing.depth;
    const int x0 = crossing.x0;
    const int x1 = crossing.x1;
    if (x0 > x1) continue;
    std::uint8_t* out = raster.MutableRow(y).data() + 3 * x0;
    const int count = x1 - x0 + 1;
    // Depths in 32-bit lanes over the row and the block after it.
    bool fits = count <= kMostLanePixels &&
                end - out >= 3 * static_cast<std::ptrdiff_t>(count - 1) + 24;
    std::int64_t at_x0[4];
    for (int i = 0; i < 4; ++i) {
      at_x0[i] = row[i] + side_[i].per_x * x0;
      fits = fits && FitsLanes(at_x0[i]);
    }
    if (!fits) {
      for (int x = x0; x <= x1; ++x, out += 3) {
        PutWeighted(out, colour, WeightAt(x, y));
      }
      continue;
    }
    __m256i depths[4];
    for (int i = 0; i < 4; ++i) {
      depths[i] = _mm256_add_epi32(
          _mm256_set1_epi32(static_cast<std::int32_t>(at_x0[i])), steps[i]);
    }
    for (int left = count;; left -= 8, out += 24) {
      // WeightAt in every lane: the opacity, at most kOne, times each
      // depth below kOne is below 2^32, so its low 32 bits, shifted
      // unsigned, are the product's.
      __m256i opacity = one;
      for (const __m256i depth : depths) {
        const __m256i product = _mm256_srli_epi32(
            _mm256_mullo_epi32(opacity,
                               _mm256_max_epi32(depth, _mm256_setzero_si256())),
            kOneShift);
        opacity = _mm256_blendv_epi8(
            product, opacity,
            _mm256_cmpgt_epi32(depth,
                               _mm256_sub_epi32(one, _mm256_set1_epi32(1))));
      }
      // From kOne - kOne / 256 on an opacity is solid, 256 for the kernel.
      __m256i weights = _mm256_srli_epi32(opacity, kOneShift - 8);
      weights = _mm256_sub_epi32(weights, _mm256_cmpeq_epi32(weights, full));
      eight.Blend(out, KeepFirst(left, weights));
      if (left <= 8) break;
      for (int i = 0; i < 4; ++i) {
        depths[i] = _mm256_add_epi32(depths[i], eights[i]);
      }
    }
  }
}
#endif

void DrawStroke(const Stroke& stroke, Rgb colour, Raster& raster,
                [[maybe_unused]] BlendPath path) {
  if (raster.rows() == 0) return;
  const int first_row = raster.first_row();
  const int last_row = raster.end_row() - 1;
#if defined(__SSE2__)
  if (path == BlendPath::kAvx2) {
    // The stroke's rows in the band; the middle ones, where only the long
    // sides fade, weighed by those two.
    const int rows_begin = std::max(first_row, stroke.first_row_);
    const int rows_end =
        std::max(std::min(last_row, stroke.last_row_) + 1, rows_begin);
    int middle_begin = rows_end;
    int middle_end = rows_end;
    if (stroke.middle_deep_) {
      middle_begin = std::clamp(stroke.middle_first_, rows_begin, rows_end);
      middle_end = std::clamp(stroke.middle_last_ + 1, middle_begin, rows_end);
    }
    stroke.BlendRowsAvx2(rows_begin, middle_begin, colour, raster);
    stroke.BlendMiddleRowsAvx2(middle_begin, middle_end, colour, raster);
    stroke.BlendRowsAvx2(middle_end, rows_end, colour, raster);
    return;
  }
#endif
  const SolidFill fill(colour);
  // Pixels arrive row by row: the row's address is looked up once.
  int row_y = first_row;
  std::uint8_t* row_pixels = raster.MutableRow(row_y).data();
  const auto pixel_at = [&](int x, int y) {
    if (y != row_y) {
      row_y = y;
      row_pixels = raster.MutableRow(y).data();
    }
    return row_pixels + 3 * x;
  };
  stroke.Trace(
      Pixel{0, first_row}, Pixel{raster.width() - 1, last_row},
      [&](int y, int x0, int x1) { fill(pixel_at(x0, y), x1 - x0); },
      [&](int y, int x0, int x1, Ramp a, Ramp b) {
        BlendRampsPixelByPixel(pixel_at(x0, y), x1 - x0, a, b, colour);
      },
      // Solid pixels from the fill's bytes: PutWeighted's three stores of
      // the colour cost Fade 3 % more instructions (random-1000-3-40).
      [&](int x, int y, Weight weight) {
        if (weight == kSolid) {
          fill(pixel_at(x, y), 1);
        } else if (weight != 0) {
          BlendPixel(pixel_at(x, y), colour, weight);
        }
      });
}

template <typename Solid, typename Fading>
void Stroke::TraceEverywhere(Solid solid, Fading fading) const {
  constexpr int kAnywhere = 1 << 30;
  Trace(
      Pixel{-kAnywhere, -kAnywhere}, Pixel{kAnywhere, kAnywhere}, solid,
      [&](int y, int x0, int x1, Ramp first, Ramp second) {
        const auto weight = [&](int x) {
          return RampWeight(
              std::min(first.At(x - x0).depth, second.At(x - x0).depth));
        };
        for (int x = x0; x < x1;) {
          if (const Weight w = weight(x); w != kSolid) {
            fading(x, y, w);
            ++x;
            continue;
          }
          // The solid pixels of a row lie side by side.
          int end = x + 1;
          while (end < x1 && weight(end) == kSolid) ++end;
          solid(y, x, end);
          x = end;
        }
      },
      fading);
}

void LineMask(Pixel a, Pixel b, int width, Mask& out) {
  out.Clear();
  Stroke(a, b, width)
      .TraceEverywhere(
          [&](int y, int x0, int x1) { AddRun(out, y, x0, x1); },
          [&](int x, int y, Weight weight) { AddPixel(out, x, y, weight); });
}

void StrokeSolidRuns(Pixel a, Pixel b, int width, std::vector<Mask::Run>& out) {
  out.clear();
  Stroke(a, b, width)
      .TraceEverywhere(
          [&](int y, int x0, int x1) {
            out.push_back({y, x0, x1});
          },
          // A fading pixel now and then rounds to solid; leaving it out
          // lets the compiler drop the fading work altogether.
          [](int, int, Weight) {});
}

Weight Stroke::WeightAt(int x, int y) const {
  if (empty() || y < first_row_ || y > last_row_) return 0;
  std::int64_t opacity = kOne;
  for (const Side& side : side_) {
    const std::int64_t d = side.at_origin + side.per_x * x + side.per_y * y;
    if (d >= kOne) continue;
    opacity = d <= 0 ? 0 : opacity * d >> kOneShift;
  }
  return WeightOfFixed(opacity);
}

Mask DiscMask(int disc_radius) {
  Mask mask;
  const int reach = disc_radius + 1;
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const int squared = dx * dx + dy * dy;
      if (squared <= disc_radius * disc_radius) {
        AddPixel(mask, dx, dy, kSolid);
      } else {
        const double distance = std::sqrt(static_cast<double>(squared));
        AddPixel(mask, dx, dy, WeightOf(disc_radius + 1.0 - distance));
      }
    }
  }
  return mask;
}

}  // namespace picture
