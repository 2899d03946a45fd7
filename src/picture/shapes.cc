#include "picture/shapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace picture {
namespace {

// The solid pixels of a stroke's rows, as runs.
class SolidRunsSink {
 public:
  SolidRunsSink(const Stroke& stroke, std::vector<SolidRun>& out) : out_(out) {
    for (int k = 0; k < 4; ++k) steps_[k] = stroke.DepthStep(k);
  }
  void Row(int y, int x0, int x1, const std::int64_t* depths) {
    const auto solid = [&](int x) {
      std::int64_t at[4];
      for (int k = 0; k < 4; ++k) at[k] = depths[k] + steps_[k] * (x - x0);
      return WeightOfDepths(at, 4) == kSolid;
    };
    for (int x = x0; x < x1;) {
      if (!solid(x)) {
        ++x;
        continue;
      }
      // The solid pixels of a row lie side by side.
      int end = x + 1;
      while (end < x1 && solid(end)) ++end;
      out_.push_back({y, x, end});
      x = end;
    }
  }
  // A middle pixel weighs WeightOfDepth of the lesser of the long sides'
  // depths, solid where both reach kSolidOpacity, and the left one grows
  // along the row while the right one shrinks: the solid pixels of a row
  // are found by two divisions.
  void Middle(Stroke::MiddleRows rows) {
    constexpr std::int64_t kLeast = kSolidOpacity;
    static_assert(WeightOfOpacity(kLeast) == kSolid &&
                  WeightOfOpacity(kLeast - 1) != kSolid);
    for (; rows.y() < rows.y_end(); rows.Next()) {
      const Stroke::MiddleRows::Row row = rows.At();
      const std::int64_t short_left = kLeast - row.left.depth;
      const std::int64_t first =
          short_left <= 0 ? 0
                          : (short_left + row.left.step - 1) / row.left.step;
      const std::int64_t spare_right = row.right.depth - kLeast;
      if (spare_right < 0) continue;
      const std::int64_t last = std::min<std::int64_t>(
          spare_right / -row.right.step, row.x1 - row.x0 - 1);
      if (first <= last) {
        out_.push_back({rows.y(), row.x0 + static_cast<int>(first),
                        row.x0 + static_cast<int>(last) + 1});
      }
    }
  }

 private:
  std::int64_t steps_[4];
  std::vector<SolidRun>& out_;
};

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
  }
  const auto [y_lo, y_hi] = std::minmax_element(ys, ys + 4);
  // A pixel row just beyond a corner can still be within half a pixel of
  // every side's line.
  first_row_ = static_cast<int>(*y_lo) - 1;
  last_row_ = static_cast<int>(*y_hi) + 1;
  FindMiddle();
}

// Sides 0 and 2 run along the segment, 1 and 3 across its ends. A row
// touches pixels between where it meets the long sides' lines; an end
// side's depth along it lies between its depths there, linear in the row.
// Where all four are a pixel deep with room to spare, the ends fade nothing.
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
  // turns solid in each. That stretch is linear in the row: holding a whole
  // pixel, with room for the doubles' rounding, in the first and last middle
  // rows, it holds one in every row between.
  const Side& left = side_[middle_left_];
  const Side& right = side_[middle_right_];
  const auto deep_stretch = [&](int y) {
    return (right.CrossingAt(y) + right.solid_shift) -
           (left.CrossingAt(y) + left.solid_shift);
  };
  constexpr double kWholePixel = 1.0 + 1.0 / 64;
  // Crossings and rows few enough to be stepped in fixed point
  // (MiddleRows); no link between pixels of a picture lies further out or
  // runs longer.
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

void StrokeSolidRuns(Pixel a, Pixel b, int width, std::vector<SolidRun>& out) {
  out.clear();
  constexpr int kAnywhere = 1 << 30;
  const Stroke stroke(a, b, width);
  SolidRunsSink sink(stroke, out);
  stroke.ScanWholeRows({-kAnywhere, -kAnywhere}, {kAnywhere, kAnywhere}, sink);
}

Weight Stroke::WeightAt(int x, int y) const {
  if (empty() || y < first_row_ || y > last_row_) return 0;
  std::int64_t depths[4];
  for (int k = 0; k < 4; ++k) {
    const Side& side = side_[k];
    depths[k] = side.at_origin + side.per_x * x + side.per_y * y;
  }
  return WeightOfDepths(depths, 4);
}

std::vector<Weight> DiscCoverage(int disc_radius) {
  const int reach = disc_radius + 1;
  const int side = 2 * reach + 1;
  std::vector<Weight> square(static_cast<std::size_t>(side * side));
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      // Within the radius the opacity is 1 or more, solid by the rule; its
      // root is left out there, which was 120 k of the example's 37.8 M
      // instructions (callgrind, whole run).
      const int squared = dx * dx + dy * dy;
      square[static_cast<std::size_t>((dy + reach) * side + dx + reach)] =
          WeightOf(squared <= disc_radius * disc_radius
                       ? 1.0
                       : disc_radius + 1.0 - std::sqrt(squared));
    }
  }
  return square;
}

}  // namespace picture
