#include "picture/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "picture/blitter.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::LineMaskPixelByPixel;
using testing::PixelAt;

// Every test runs in a fresh temporary folder, files or not.
class DiscTest : public testing::TempDirTest {};
class StrokeTest : public testing::TempDirTest {};

using Weights = std::map<std::pair<int, int>, int>;

// Every pixel of a mask with its weight (runs as kSolid); a pixel listed
// twice fails the test.
Weights WeightsOf(const Mask& mask) {
  Weights weights;
  for (const Mask::Run& run : mask.runs) {
    for (int x = run.x0; x < run.x1; ++x) {
      EXPECT_TRUE(weights.emplace(std::pair{x, run.y}, kSolid).second)
          << "pixel " << x << ", " << run.y << " listed twice";
    }
  }
  for (const Mask::Edge& edge : mask.edges) {
    EXPECT_NE(edge.weight, 0);
    EXPECT_NE(edge.weight, kSolid);
    EXPECT_TRUE(weights.emplace(std::pair{edge.x, edge.y}, edge.weight).second)
        << "pixel " << edge.x << ", " << edge.y << " listed twice";
  }
  return weights;
}

TEST_F(DiscTest, EveryPixelWithinTheRadiusIsSolid) {
  const Weights weights = WeightsOf(testing::DiscMask(30));
  for (const auto& [x, y] :
       {std::pair{30, 0}, {-30, 0}, {0, 30}, {0, -30}, {0, 0}, {21, 21}}) {
    EXPECT_EQ(weights.at({x, y}), kSolid) << x << ", " << y;
  }
  for (int y = -32; y <= 32; ++y) {
    for (int x = -32; x <= 32; ++x) {
      const int squared = x * x + y * y;
      const auto it = weights.find({x, y});
      if (squared <= 900) {
        ASSERT_NE(it, weights.end()) << x << ", " << y;
        EXPECT_EQ(it->second, kSolid) << x << ", " << y;
      } else if (squared >= 31 * 31) {
        EXPECT_EQ(it, weights.end()) << x << ", " << y;
      } else if (it != weights.end()) {
        EXPECT_LT(it->second, kSolid) << x << ", " << y;
      }
    }
  }
}

TEST_F(DiscTest, BorderFadesWithDistanceAndIsSymmetric) {
  const Weights weights = WeightsOf(testing::DiscMask(30));
  // Just outside the extreme pixels the border is nearly full, further out
  // it fades.
  EXPECT_GT(weights.at({30, 1}), 240);
  EXPECT_LT(weights.at({30, 7}), weights.at({30, 5}));
  for (const auto& [pixel, weight] : weights) {
    const auto [x, y] = pixel;
    for (const auto& mirror : {std::pair{-x, y}, {x, -y}, {y, x}, {-y, -x}}) {
      const auto it = weights.find(mirror);
      ASSERT_NE(it, weights.end()) << x << ", " << y;
      EXPECT_EQ(it->second, weight) << x << ", " << y;
    }
  }
}

struct Segment {
  Pixel a;
  Pixel b;
  int width;
};

const Segment kSegments[] = {
    {{691, 400}, {399, 108}, 4}, {{399, 108}, {107, 400}, 5},
    {{107, 400}, {691, 400}, 4}, {{399, 692}, {399, 108}, 5},
    {{100, 100}, {101, 101}, 4}, {{200, 300}, {203, 120}, 4},
    {{200, 300}, {520, 297}, 5}, {{50, 60}, {51, 60}, 5},
    {{691, 400}, {545, 147}, 5}, {{10, 10}, {790, 790}, 4},
};

TEST_F(StrokeTest, BothOrdersOfTheEndsGiveTheSamePixels) {
  const Rgb back{38, 38, 36};
  const Rgb ink{217, 119, 87};
  for (const Segment& s : kSegments) {
    Raster forward(800, 800);
    Raster backward(800, 800);
    Blitter(forward).Fill(back);
    Blitter(backward).Fill(back);
    Blitter(forward).DrawStroke(Stroke(s.a, s.b, s.width), ink);
    Blitter(backward).DrawStroke(Stroke(s.b, s.a, s.width), ink);
    int painted = 0;
    for (int y = 0; y < 800; ++y) {
      for (int x = 0; x < 800; ++x) {
        ASSERT_EQ(PixelAt(forward, x, y), PixelAt(backward, x, y))
            << "(" << s.a.x << ", " << s.a.y << ") - (" << s.b.x << ", "
            << s.b.y << ") at " << x << ", " << y;
        painted += PixelAt(forward, x, y) != back;
      }
    }
    EXPECT_GT(painted, 0);
  }
}

// Strokes in every direction, short and long, both widths, from odd
// places: the solid runs the row-by-row scan finds must be the pixels that
// weighing each one on its own finds solid.
TEST_F(StrokeTest, SolidRunsMatchWeighingEveryPixel) {
  std::vector<SolidRun> traced;
  Mask weighed;
  int strokes = 0;
  for (int step = 0; step < 360; ++step) {
    const double angle = step * 3.14159265358979 / 180.0;
    for (const double length : {3.0, 17.5, 240.0}) {
      for (const int width : {4, 5}) {
        const Pixel a{400 + step % 7, 380 + step % 5};
        const Pixel b{
            a.x + static_cast<int>(std::lround(length * std::cos(angle))),
            a.y + static_cast<int>(std::lround(length * std::sin(angle)))};
        StrokeSolidRuns(a, b, width, traced);
        LineMaskPixelByPixel(a, b, width, weighed);
        weighed.edges.clear();
        ASSERT_EQ(WeightsOf(Mask{traced, {}}), WeightsOf(weighed))
            << "(" << a.x << ", " << a.y << ") - (" << b.x << ", " << b.y
            << ") width " << width;
        strokes += !traced.empty();
      }
    }
  }
  EXPECT_EQ(strokes, 360 * 3 * 2);
}

// Every pixel a stroke weighs above 0, found by weighing a wide box around
// its segment, lies within its bounds, asked one row at a time or for a
// few rows together as the cover map asks them; short, long and level
// strokes of every width the picture draws and a few more.
TEST_F(StrokeTest, BoundsHoldEveryPixelTheStrokeWeighs) {
  int weighed = 0;
  for (int step = 0; step < 360; step += 3) {
    const double angle = step * 3.14159265358979 / 180.0;
    for (const double length : {1.0, 6.5, 60.0}) {
      for (const int width : {1, 4, 5, 8}) {
        const Pixel a{200 + step % 7, 180 + step % 5};
        const Pixel b{
            a.x + static_cast<int>(std::lround(length * std::cos(angle))),
            a.y + static_cast<int>(std::lround(length * std::sin(angle)))};
        const Stroke stroke(a, b, width);
        const StrokeBounds bounds(a, b, width);
        const int margin = width + 4;
        for (int y = std::min(a.y, b.y) - margin;
             y <= std::max(a.y, b.y) + margin; ++y) {
          for (int x = std::min(a.x, b.x) - margin;
               x <= std::max(a.x, b.x) + margin; ++x) {
            if (stroke.WeightAt(x, y) == 0) continue;
            ++weighed;
            const auto where = ::testing::Message()
                               << "(" << x << ", " << y << ") of (" << a.x
                               << ", " << a.y << ") - (" << b.x << ", " << b.y
                               << ") width " << width;
            ASSERT_GE(y, bounds.first_row()) << where;
            ASSERT_LE(y, bounds.last_row()) << where;
            // Rows in threes, as a tile row holds several.
            const int top = y - (y % 3 + 3) % 3;
            for (const StrokeBounds::Columns columns :
                 {bounds.InRows(y, y), bounds.InRows(top, top + 2)}) {
              ASSERT_FALSE(columns.empty()) << where;
              ASSERT_GE(x, columns.x0) << where;
              ASSERT_LE(x, columns.x1) << where;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(weighed, 0);
}

TEST_F(StrokeTest, NothingWhenBothEndsAreOnePixel) {
  const Stroke stroke({300, 300}, {300, 300}, 5);
  EXPECT_TRUE(stroke.empty());
  std::vector<SolidRun> runs{{0, 0, 5}};
  StrokeSolidRuns({300, 300}, {300, 300}, 5, runs);
  EXPECT_TRUE(runs.empty());
}

TEST_F(StrokeTest, HorizontalStrokeHasFlatEndsAndHalfCoveredSides) {
  Mask mask;
  LineMaskPixelByPixel({10, 20}, {30, 20}, 4, mask);
  const Weights weights = WeightsOf(mask);
  // Corners at rows 18 and 22, columns 10 and 30: the outer pixel rows
  // and columns lie half inside, the corner pixels a quarter.
  for (int x = 11; x <= 29; ++x) {
    EXPECT_EQ(weights.at({x, 18}), 128) << x;
    for (int y = 19; y <= 21; ++y) EXPECT_EQ(weights.at({x, y}), kSolid) << x;
    EXPECT_EQ(weights.at({x, 22}), 128) << x;
  }
  for (int y = 19; y <= 21; ++y) {
    EXPECT_EQ(weights.at({10, y}), 128);
    EXPECT_EQ(weights.at({30, y}), 128);
  }
  EXPECT_EQ(weights.at({10, 18}), 64);
  EXPECT_EQ(weights.at({30, 22}), 64);
  EXPECT_EQ(weights.size(), 21u * 5u);
}

TEST_F(StrokeTest, HalfPixelCornersRoundAwayFromZero) {
  // Width 5 puts the sides at x = 37.5 and 42.5, rounded to 38 and 43.
  Mask mask;
  LineMaskPixelByPixel({40, 20}, {40, 60}, 5, mask);
  const Weights vertical = WeightsOf(mask);
  EXPECT_EQ(vertical.at({38, 30}), 128);
  EXPECT_EQ(vertical.at({39, 30}), kSolid);
  EXPECT_EQ(vertical.at({42, 30}), kSolid);
  EXPECT_EQ(vertical.at({43, 30}), 128);
  EXPECT_FALSE(vertical.contains({37, 30}));
  EXPECT_FALSE(vertical.contains({44, 30}));
}

// The rounded corners of a stroke, worked out independently.
double StrokeArea(const Segment& s) {
  const double dx = s.b.x - s.a.x;
  const double dy = s.b.y - s.a.y;
  const double length = std::hypot(dx, dy);
  const double ox = -dy / length * s.width / 2;
  const double oy = dx / length * s.width / 2;
  const double xs[] = {std::round(s.a.x + ox), std::round(s.b.x + ox),
                       std::round(s.b.x - ox), std::round(s.a.x - ox)};
  const double ys[] = {std::round(s.a.y + oy), std::round(s.b.y + oy),
                       std::round(s.b.y - oy), std::round(s.a.y - oy)};
  double twice = 0;
  for (int i = 0; i < 4; ++i) {
    twice += xs[i] * ys[(i + 1) % 4] - xs[(i + 1) % 4] * ys[i];
  }
  return std::abs(twice) / 2;
}

TEST_F(StrokeTest, CoverageAddsUpToTheStrokeArea) {
  for (const Segment& s : kSegments) {
    Mask mask;
    LineMaskPixelByPixel(s.a, s.b, s.width, mask);
    double covered = 0;
    int solid = 0;
    for (const Mask::Run& run : mask.runs) solid += run.x1 - run.x0;
    covered += solid;
    for (const Mask::Edge& edge : mask.edges) covered += edge.weight / 256.0;
    // Solid stands for at least 255/256 and each weight is floored.
    const double area = StrokeArea(s);
    EXPECT_LE(covered, area + solid / 256.0) << s.a.x << "," << s.a.y;
    EXPECT_GE(covered, area - static_cast<double>(mask.edges.size()) / 256)
        << s.a.x << "," << s.a.y;
  }
}

TEST_F(StrokeTest, CentreLineIsSolid) {
  for (const Segment& s : kSegments) {
    Mask mask;
    LineMaskPixelByPixel(s.a, s.b, s.width, mask);
    const Weights weights = WeightsOf(mask);
    const double length = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    for (double t = 2.0 / length; t < 1.0 - 2.0 / length; t += 0.5 / length) {
      const int x = static_cast<int>(std::lround(s.a.x + t * (s.b.x - s.a.x)));
      const int y = static_cast<int>(std::lround(s.a.y + t * (s.b.y - s.a.y)));
      EXPECT_EQ(weights.at({x, y}), kSolid) << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace picture
