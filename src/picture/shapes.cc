#include "picture/shapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace picture {
namespace {

// Pixels must arrive row by row, left to right, so solid neighbours merge
// into runs.
void AddPixel(Mask& mask, int x, int y, Weight weight) {
  if (weight == 0) return;
  if (weight != kSolid) {
    mask.edges.push_back({x, y, weight});
    return;
  }
  if (!mask.runs.empty() && mask.runs.back().y == y &&
      mask.runs.back().x1 == x) {
    ++mask.runs.back().x1;
    return;
  }
  mask.runs.push_back({y, x, x + 1});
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

// Calls edge(x, y, weight) for x_begin <= x < x_end, where one side alone
// can fade a pixel, `depth` deep at x_begin and `step` deeper each pixel.
template <typename Edge>
[[gnu::always_inline]] inline void FadeLinear(std::int64_t depth,
                                              std::int64_t step, int x_begin,
                                              int x_end, int y, Edge& edge) {
  for (int x = x_begin; x < x_end; ++x, depth += step) {
    edge(x, y, depth <= 0 ? Weight{0} : WeightOfFixed(std::min(depth, kOne)));
  }
}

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
}

template <typename Solid, typename Edge>
void Stroke::Trace(Pixel first, Pixel last, Solid solid, Edge edge) const {
  static constexpr int kAll[4] = {0, 1, 2, 3};
  const Side& left = side_[middle_left_];
  const Side& right = side_[middle_right_];
  for (int y = std::max(first.y, first_row_); y <= std::min(last.y, last_row_);
       ++y) {
    const auto y_as_double = static_cast<double>(y);
    if (y >= middle_first_ && y <= middle_last_) {
      // The same bounds and opacities as below with the ends left out,
      // since they change nothing here; a row without a solid run goes
      // the long way.
      const double lo =
          left.crossing_at_origin + left.crossing_per_y * y_as_double;
      const double hi =
          right.crossing_at_origin + right.crossing_per_y * y_as_double;
      const RowSpan span = SpanOf(lo, hi, lo + left.solid_shift,
                                  hi + right.solid_shift, true, first, last);
      if (span.x0 > span.x1) continue;
      if (span.s0 <= span.s1) {
        FadeAlong(left, span.x0, span.s0, y, edge);
        solid(y, span.s0, span.s1 + 1);
        FadeAlong(right, span.s1 + 1, span.x1 + 1, y, edge);
        continue;
      }
    }
    // Pixel x is touched while its depth inside every side is above 0, and
    // solid while every depth is at least kOne.
    std::int64_t row[4];
    double lo = -kFar, hi = kFar;
    double solid_lo = -kFar, solid_hi = kFar;
    bool touched = true;
    bool can_be_solid = true;
    for (int i = 0; i < 4; ++i) {
      const Side& s = side_[i];
      row[i] = s.at_origin + s.per_y * y;
      const double crossing =
          s.crossing_at_origin + s.crossing_per_y * y_as_double;
      const double solid_crossing = crossing + s.solid_shift;
      if (s.per_x > 0) {
        lo = std::max(lo, crossing);
        solid_lo = std::max(solid_lo, solid_crossing);
      } else if (s.per_x < 0) {
        hi = std::min(hi, crossing);
        solid_hi = std::min(solid_hi, solid_crossing);
      } else {
        touched = touched && row[i] > 0;
        can_be_solid = can_be_solid && row[i] >= kOne;
      }
    }
    if (!touched) continue;
    const RowSpan span =
        SpanOf(lo, hi, solid_lo, solid_hi, can_be_solid, first, last);
    if (span.x0 > span.x1) continue;
    if (span.s0 > span.s1) {
      Fade(row, span.x0, span.x1 + 1, y, kAll, 4, edge);
      continue;
    }
    // Left of the solid run only the sides facing left can fade a pixel,
    // right of it only those facing right.
    Fade(row, span.x0, span.s0, y, left_, left_count_, edge);
    solid(y, span.s0, span.s1 + 1);
    Fade(row, span.s1 + 1, span.x1 + 1, y, right_, right_count_, edge);
  }
}

template <typename Edge>
[[gnu::always_inline]] inline void Stroke::FadeAlong(const Side& side,
                                                     int x_begin, int x_end,
                                                     int y, Edge& edge) const {
  FadeLinear(side.at_origin + side.per_y * y + side.per_x * x_begin, side.per_x,
             x_begin, x_end, y, edge);
}

template <typename Edge>
void Stroke::Fade(const std::int64_t* row, int x_begin, int x_end, int y,
                  const int* sides, int count, Edge& edge) const {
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
      FadeLinear(depth[0], step[0], x_begin, x_end, y, edge);
    } else {
      FadeLinear(kOne, 0, x_begin, x_end, y, edge);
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

void DrawStroke(const Stroke& stroke, Rgb colour, Raster& raster) {
  const SolidFill fill(colour);
  // Pixels arrive row by row: the row's address is looked up once.
  int row_y = raster.first_row();
  std::uint8_t* row_pixels = raster.MutableRow(row_y).data();
  const auto pixel_at = [&](int x, int y) {
    if (y != row_y) {
      row_y = y;
      row_pixels = raster.MutableRow(y).data();
    }
    return row_pixels + 3 * x;
  };
  stroke.Trace(
      Pixel{0, raster.first_row()},
      Pixel{raster.width() - 1, raster.end_row() - 1},
      [&](int y, int x0, int x1) { fill(pixel_at(x0, y), x1 - x0); },
      [&](int x, int y, Weight weight) {
        if (weight == kSolid) {
          fill(pixel_at(x, y), 1);
        } else if (weight != 0) {
          BlendPixel(pixel_at(x, y), colour, weight);
        }
      });
}

void LineMask(Pixel a, Pixel b, int width, Mask& out) {
  out.Clear();
  constexpr int kAnywhere = 1 << 30;
  Stroke(a, b, width)
      .Trace(
          Pixel{-kAnywhere, -kAnywhere}, Pixel{kAnywhere, kAnywhere},
          [&](int y, int x0, int x1) {
            for (int x = x0; x < x1; ++x) AddPixel(out, x, y, kSolid);
          },
          [&](int x, int y, Weight weight) { AddPixel(out, x, y, weight); });
}

void StrokeSolidRuns(Pixel a, Pixel b, int width, std::vector<Mask::Run>& out) {
  out.clear();
  constexpr int kAnywhere = 1 << 30;
  Stroke(a, b, width)
      .Trace(
          Pixel{-kAnywhere, -kAnywhere}, Pixel{kAnywhere, kAnywhere},
          [&](int y, int x0, int x1) {
            out.push_back({y, x0, x1});
          },
          [&](int x, int y, Weight weight) {
            if (weight == kSolid) out.push_back({y, x, x + 1});
          });
}

void LineMaskPixelByPixel(Pixel a, Pixel b, int width, Mask& out) {
  out.Clear();
  const Stroke stroke(a, b, width);
  if (stroke.empty()) return;
  // Corners lie within the width of the ends.
  const int reach = width + 2;
  for (int y = stroke.first_row_; y <= stroke.last_row_; ++y) {
    for (int x = std::min(a.x, b.x) - reach; x <= std::max(a.x, b.x) + reach;
         ++x) {
      std::int64_t opacity = kOne;
      for (const Stroke::Side& side : stroke.side_) {
        const std::int64_t d = side.at_origin + side.per_x * x + side.per_y * y;
        if (d >= kOne) continue;
        opacity = d <= 0 ? 0 : opacity * d >> kOneShift;
      }
      AddPixel(out, x, y, WeightOfFixed(opacity));
    }
  }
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
