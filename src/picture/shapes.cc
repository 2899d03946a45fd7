#include "picture/shapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

// The spans of a stroke over the whole plane, the pixels of ramp and depth
// spans split into runs of solid pixels, solid(y, x0, x1), and the others,
// fading(x, y, weight): the pixels of the stroke as a mask, wherever they
// lie.
template <typename SolidRun, typename Fading>
class Everywhere {
 public:
  Everywhere(SolidRun solid, Fading fading) : solid_(solid), fading_(fading) {}
  void Solid(int y, int x0, int x1) { solid_(y, x0, x1); }
  void Ramps(int y, int x0, int x1, Ramp a, Ramp b) {
    Split(y, x0, x1, [&](int x) {
      return RampWeight(std::min(a.At(x - x0).depth, b.At(x - x0).depth));
    });
  }
  void Depths(int y, int x0, int x1, const Ramp* sides, int count) {
    Split(y, x0, x1, [&](int x) {
      std::int64_t depths[4];
      for (int k = 0; k < count; ++k) depths[k] = sides[k].At(x - x0).depth;
      return WeightOfDepths(depths, count);
    });
  }

 private:
  template <typename WeightOfX>
  void Split(int y, int x0, int x1, WeightOfX weight) {
    for (int x = x0; x < x1;) {
      if (const Weight w = weight(x); w != kSolid) {
        fading_(x, y, w);
        ++x;
        continue;
      }
      // The solid pixels of a row lie side by side.
      int end = x + 1;
      while (end < x1 && weight(end) == kSolid) ++end;
      solid_(y, x, end);
      x = end;
    }
  }

  SolidRun solid_;
  Fading fading_;
};

template <typename Solid, typename Fading>
void ScanEverywhere(const Stroke& stroke, Solid solid, Fading fading) {
  constexpr int kAnywhere = 1 << 30;
  Everywhere<Solid, Fading> sink(solid, fading);
  stroke.Scan(Pixel{-kAnywhere, -kAnywhere}, Pixel{kAnywhere, kAnywhere}, sink);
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

void LineMask(Pixel a, Pixel b, int width, Mask& out) {
  out.Clear();
  ScanEverywhere(
      Stroke(a, b, width),
      [&](int y, int x0, int x1) { AddRun(out, y, x0, x1); },
      [&](int x, int y, Weight weight) { AddPixel(out, x, y, weight); });
}

void StrokeSolidRuns(Pixel a, Pixel b, int width, std::vector<Mask::Run>& out) {
  out.clear();
  ScanEverywhere(
      Stroke(a, b, width),
      [&](int y, int x0, int x1) {
        out.push_back({y, x0, x1});
      },
      // A fading pixel now and then rounds to solid; leaving it out lets
      // the compiler drop the fading work altogether.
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
  return WeightOfOpacity(opacity);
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
