#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "picture/pixel.h"
#include "picture/style.h"

// Geometry only: strokes as spans of weighted pixels handed to a sink (the
// blitter, or the solid runs culling covers), and the disc's coverage;
// nothing here writes a pixel.
namespace picture {

// Pixels x0 <= x < x1 of row y, all of them solid.
struct SolidRun {
  int y = 0;
  int x0 = 0;
  int x1 = 0;
};

// Adds solid pixel (x, y) to `runs`, pixels coming row by row, left to
// right, so that neighbours merge.
inline void AddSolidPixel(std::vector<SolidRun>& runs, int x, int y) {
  if (!runs.empty() && runs.back().y == y && runs.back().x1 == x) {
    ++runs.back().x1;
  } else {
    runs.push_back({y, x, x + 1});
  }
}

// Coverage (row-major) of the filled disc of `disc_radius` around the centre
// of a square 2 * (disc_radius + 1) + 1 pixels a side: pixels within that
// distance are solid, so (+-disc_radius, 0) and (0, +-disc_radius) are fully
// painted; those under a pixel further out fade with their distance. Callers
// drawing many discs compute it once.
[[nodiscard]] std::vector<Weight> DiscCoverage(int disc_radius);

// A thick line: the rectangle of `width` centred on segment `a`-`b`, flat
// ends exactly at a and b, corners rounded half away from zero to whole
// pixels. A pixel's opacity is the product over the sides of its centre's
// depth inside each plus one half, clamped to [0, 1] (WeightOfDepths): half
// a pixel or more inside every side is solid, centred on a side one half,
// half a pixel or more outside any side untouched. Both orders of the end
// points give the same stroke; a == b an empty one.
class Stroke {
 public:
  Stroke(Pixel a, Pixel b, int width);

  [[nodiscard]] bool empty() const { return first_row_ > last_row_; }
  // Rows that pixels of the stroke may lie in; none when empty.
  [[nodiscard]] int first_row() const { return first_row_; }
  [[nodiscard]] int last_row() const { return last_row_; }

  // The weight of pixel (x, y) by the rule above, found on its own: what
  // the row-by-row scan conversion must match.
  [[nodiscard]] Weight WeightAt(int x, int y) const;

  class MiddleRows;
  // Scan conversion, clipped to pixels `first` to `last` (inclusive), row by
  // row in the fewest spans, for a sink weighing whole rows in vectors:
  //   sink.Row(y, x0, x1, depths): pixels x0 <= x < x1 of row y weigh
  //     WeightOfDepths of the four sides' depths, `depths` in pixel x0,
  //     each growing by DepthStep(side) a pixel;
  //   sink.Middle(rows): the rows where only the long sides fade, as
  //     MiddleRows, when each has a pixel a pixel deep in both.
  template <typename Sink>
  void ScanWholeRows(Pixel first, Pixel last, Sink& sink) const;
  [[nodiscard]] std::int64_t DepthStep(int side) const {
    return side_[side].per_x;
  }

 private:
  // Fixed-point unit of a stroke's depths, and row bounds kept finite
  // before they become whole pixels.
  static constexpr std::int64_t kOne = kDepthOne;
  static constexpr double kFar = 1e9;

  // std::floor and std::ceil within +-kFar, without a library call.
  static int FloorToInt(double value) {
    const int truncated = static_cast<int>(value);
    return truncated - (value < truncated ? 1 : 0);
  }
  static int CeilToInt(double value) {
    const int truncated = static_cast<int>(value);
    return truncated + (value > truncated ? 1 : 0);
  }

  // Pixel (x, y)'s depth inside a side plus one half, in 1/kOne pixel:
  // at_origin + per_x * x + per_y * y, fixed point keeping per-pixel work in
  // integers. Row y crosses the side (depth 0) at crossing_at_origin +
  // crossing_per_y * y and turns solid (depth one pixel) solid_shift further;
  // these only choose the pixels visited, every opacity comes from integers.
  struct Side {
    std::int64_t per_x = 0;
    std::int64_t per_y = 0;
    std::int64_t at_origin = 0;
    double crossing_at_origin = 0;
    double crossing_per_y = 0;
    double solid_shift = 0;

    [[nodiscard]] double CrossingAt(int y) const {
      return crossing_at_origin + crossing_per_y * static_cast<double>(y);
    }
  };
  // Where row y meets the sides: each side's depth at x = 0, and the
  // pixels x0 <= x <= x1 that the row touches within columns first_x ..
  // last_x; x0 > x1 when it touches none.
  struct RowCrossing {
    std::int64_t depth[4];
    int x0;
    int x1;
  };
  // Inlined into the scans, and so built for the instruction set of the
  // sink's code: called out of line from code built for another, it made
  // 3000 links take 17 ms instead of 6.5.
  [[gnu::always_inline]] RowCrossing CrossRow(int y, int first_x,
                                              int last_x) const;
  // Finds the rows where the ends fade nothing, and whether each of them
  // has a pixel a pixel deep in both long sides.
  void FindMiddle();
  template <typename Sink>
  void ScanWholeRow(int y, Pixel first, Pixel last, Sink& sink) const;

  Side side_[4];
  int first_row_ = 0;
  int last_row_ = -1;
  // Rows first to last (inclusive; none when first > last) where neither end
  // can fade a pixel the row touches: only the long sides, one facing left
  // and one right, shape them.
  int middle_left_ = 0;
  int middle_right_ = 0;
  int middle_first_ = 0;
  int middle_last_ = -1;
  // Every middle row has a pixel a pixel deep in both long sides, so none of
  // its pixels lies within a pixel of both: each weighs what the lesser of
  // its two depths gives, with no row checked for it. Also, there are fewer
  // than 2^24 middle rows, each crossing the long sides less than 2^30
  // pixels from x = 0.
  bool middle_deep_ = false;
};

// A stroke's deep middle rows, y() first to last: each row's touched pixels
// and the long sides' depths in its first, stepped from the row before in
// fixed point. Converting a double to a whole pixel twice a row took a third
// of these rows' time in the hand-written AVX2 kernel this stepping comes
// from (bench/stroke_bench, BM_DrawStrokes/4, Intel Xeon: 11.7 ms vs 7.8).
class Stroke::MiddleRows {
 public:
  // Pixels x0 <= x < x1 weigh WeightOfDepth of the lesser of the two sides'
  // depths, `left` and `right` in pixel x0; none when x0 >= x1.
  struct Row {
    int x0;
    int x1;
    Ramp left;
    Ramp right;
  };

  // REQUIRES: stroke.middle_deep_; the rows lie within the stroke's middle
  // and within first.y .. last.y.
  MiddleRows(const Stroke& stroke, int y_begin, int y_end, Pixel first,
             Pixel last)
      : y_(y_begin), y_end_(y_end), first_x_(first.x), last_x_(last.x) {
    const Side& left = stroke.side_[stroke.middle_left_];
    const Side& right = stroke.side_[stroke.middle_right_];
    // Crossings in units of 2^-32 pixel. Over fewer than 2^24 rows the sum
    // drifts less than 2^-9 pixel from the doubles, and a pixel within
    // 2^-8 pixel of a side weighs 0 whichever side of it it is taken to
    // lie, since a depth changes by at most kOne a pixel.
    constexpr double kUnit = 4294967296.0;
    lo_ = std::llround(left.CrossingAt(y_begin) * kUnit);
    hi_ = std::llround(right.CrossingAt(y_begin) * kUnit);
    lo_step_ = std::llround(left.crossing_per_y * kUnit);
    hi_step_ = std::llround(right.crossing_per_y * kUnit);
    left_row_ = left.at_origin + left.per_y * y_begin;
    right_row_ = right.at_origin + right.per_y * y_begin;
    left_per_x_ = left.per_x;
    left_per_y_ = left.per_y;
    right_per_x_ = right.per_x;
    right_per_y_ = right.per_y;
    // Where no row is cut short on the left, a row's first pixel lies within
    // a pixel of the left side: its left depth is at most kOne, its right
    // one the right side's depth at the left side's crossing, give or take
    // kOne. That is linear in the row, so its two extremes bound every row's.
    const auto right_at_left = [&](int y) {
      return static_cast<double>(right.at_origin) +
             static_cast<double>(right.per_y) * y +
             static_cast<double>(right.per_x) * left.CrossingAt(y);
    };
    constexpr double kMostDepth = 1 << 27;
    bounded_ = left.CrossingAt(y_begin) >= first.x - 1.0 &&
               left.CrossingAt(y_end - 1) >= first.x - 1.0 &&
               std::abs(right_at_left(y_begin)) < kMostDepth &&
               std::abs(right_at_left(y_end - 1)) < kMostDepth;
  }

  [[nodiscard]] int y() const { return y_; }
  [[nodiscard]] int y_end() const { return y_end_; }
  [[nodiscard]] Row At() const {
    const int x0 = std::max(static_cast<int>(lo_ >> 32) + 1, first_x_);
    // -((-hi) >> 32) is hi rounded up to a whole pixel.
    const int x1 = std::min(static_cast<int>(-(-hi_ >> 32)) - 1, last_x_);
    return {x0, x1 + 1, Ramp{left_row_ + left_per_x_ * x0, left_per_x_},
            Ramp{right_row_ + right_per_x_ * x0, right_per_x_}};
  }
  void Next() {
    ++y_;
    lo_ += lo_step_;
    hi_ += hi_step_;
    left_row_ += left_per_y_;
    right_row_ += right_per_y_;
  }

  // Each side's depth step per pixel, the same in every row.
  [[nodiscard]] std::int64_t left_step() const { return left_per_x_; }
  [[nodiscard]] std::int64_t right_step() const { return right_per_x_; }
  // Whether every row's depths in its first pixel lie within 2^27 of 0,
  // so that a sink need not check them row by row.
  [[nodiscard]] bool bounded() const { return bounded_; }

 private:
  int y_;
  int y_end_;
  int first_x_;
  int last_x_;
  std::int64_t lo_, hi_, lo_step_, hi_step_;
  std::int64_t left_row_, right_row_;
  std::int64_t left_per_x_, left_per_y_, right_per_x_, right_per_y_;
  bool bounded_;
};

// Where the stroke of `width` from `a` to `b` may touch pixels, from its
// segment alone: within StrokeReach(width) of it on both axes, so a little
// wider than the stroke itself. Every test of what a stroke can reach (the
// cover map's, the tests' reference) asks this, whatever rows it takes at
// a time.
class StrokeBounds {
 public:
  // Columns x0 <= x <= x1; none when x0 > x1.
  struct Columns {
    int x0;
    int x1;
    [[nodiscard]] bool empty() const { return x0 > x1; }
  };

  StrokeBounds(Pixel a, Pixel b, int width)
      : reach_(StrokeReach(width)),
        top_(std::min(a.y, b.y)),
        bottom_(std::max(a.y, b.y)),
        x_top_(a.y <= b.y ? a.x : b.x),
        dy_(static_cast<std::uint64_t>(bottom_ - top_)),
        x_low_(std::min(a.x, b.x)),
        x_high_(std::max(a.x, b.x)) {
    const std::int64_t dx = (a.y <= b.y ? b.x : a.x) - x_top_;
    leftwards_ = dx < 0;
    dx_ = static_cast<std::uint64_t>(dx < 0 ? -dx : dx);
  }

  // Rows that pixels of the stroke may lie in.
  [[nodiscard]] int first_row() const { return top_ - reach_; }
  [[nodiscard]] int last_row() const { return bottom_ + reach_; }

  // The columns that pixels of the stroke in rows `top` to `bottom`
  // (inclusive) may lie in: around the part of the segment within the reach
  // of those rows, widened by the reach. Integer arithmetic gives the
  // segment's extent exactly, for any two ends.
  [[nodiscard]] Columns InRows(int top, int bottom) const {
    const int y0 = std::max(top - reach_, top_);
    const int y1 = std::min(bottom + reach_, bottom_);
    if (y0 > y1) return {1, 0};
    if (dy_ == 0) return {x_low_ - reach_, x_high_ + reach_};
    // Offsets from the upper end's column, rounded away from the segment:
    // the near one down, the far one up.
    const auto near_offset =
        static_cast<int>(static_cast<std::uint64_t>(y0 - top_) * dx_ / dy_);
    const auto far_offset = static_cast<int>(
        (static_cast<std::uint64_t>(y1 - top_) * dx_ + dy_ - 1) / dy_);
    if (leftwards_) {
      return {x_top_ - far_offset - reach_, x_top_ - near_offset + reach_};
    }
    return {x_top_ + near_offset - reach_, x_top_ + far_offset + reach_};
  }

 private:
  int reach_;
  int top_;
  int bottom_;
  int x_top_;
  std::uint64_t dy_;
  int x_low_;
  int x_high_;
  std::uint64_t dx_ = 0;
  bool leftwards_ = false;
};

// Replaces `out` with runs of the pixels that the stroke of `width` from `a`
// to `b` (canvas coordinates) surely paints over without blending.
void StrokeSolidRuns(Pixel a, Pixel b, int width, std::vector<SolidRun>& out);

template <typename Sink>
void Stroke::ScanWholeRows(Pixel first, Pixel last, Sink& sink) const {
  const int rows_begin = std::max(first.y, first_row_);
  const int rows_end = std::max(std::min(last.y, last_row_) + 1, rows_begin);
  int middle_begin = rows_end;
  int middle_end = rows_end;
  if (middle_deep_) {
    middle_begin = std::clamp(middle_first_, rows_begin, rows_end);
    middle_end = std::clamp(middle_last_ + 1, middle_begin, rows_end);
  }
  for (int y = rows_begin; y < middle_begin; ++y) {
    ScanWholeRow(y, first, last, sink);
  }
  if (middle_begin < middle_end) {
    sink.Middle(MiddleRows(*this, middle_begin, middle_end, first, last));
  }
  for (int y = middle_end; y < rows_end; ++y) {
    ScanWholeRow(y, first, last, sink);
  }
}

template <typename Sink>
void Stroke::ScanWholeRow(int y, Pixel first, Pixel last, Sink& sink) const {
  // Outside the pixels the row touches every pixel weighs 0.
  const RowCrossing crossing = CrossRow(y, first.x, last.x);
  if (crossing.x0 > crossing.x1) return;
  std::int64_t depths[4];
  for (int i = 0; i < 4; ++i) {
    depths[i] = crossing.depth[i] + side_[i].per_x * crossing.x0;
  }
  sink.Row(y, crossing.x0, crossing.x1 + 1, depths);
}

inline Stroke::RowCrossing Stroke::CrossRow(int y, int first_x,
                                            int last_x) const {
  RowCrossing crossing;
  // Pixel x is touched while its depth inside every side is above 0.
  double lo = -kFar, hi = kFar;
  bool touched = true;
  for (int i = 0; i < 4; ++i) {
    const Side& s = side_[i];
    crossing.depth[i] = s.at_origin + s.per_y * y;
    if (s.per_x > 0) {
      lo = std::max(lo, s.CrossingAt(y));
    } else if (s.per_x < 0) {
      hi = std::min(hi, s.CrossingAt(y));
    } else {
      touched = touched && crossing.depth[i] > 0;
    }
  }
  crossing.x0 = std::max(FloorToInt(std::clamp(lo, -kFar, kFar)) + 1, first_x);
  const int x1 = std::min(CeilToInt(std::clamp(hi, -kFar, kFar)) - 1, last_x);
  crossing.x1 = touched ? x1 : crossing.x0 - 1;
  return crossing;
}

}  // namespace picture
