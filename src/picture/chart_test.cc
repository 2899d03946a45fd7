#include "picture/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace picture {
namespace {

struct MappingCase {
  ChartPoint point;
  Pixel pixel;
};

TEST(MapToPixelTest, MapsChartPointsToTheirPixels) {
  const double kHuge = std::numeric_limits<double>::max();
  const MappingCase cases[] = {
      {{700, 400}, {691, 400}},
      {{400, 700}, {399, 108}},
      {{100, 400}, {107, 400}},
      {{400, 100}, {399, 692}},
      // The centre is not symmetric: 389.5 rounds down on x, up on y.
      {{400, 400}, {399, 400}},
      {{0, 0}, {10, 789}},
      {{800, 800}, {789, 10}},
      // Outside the chart the clamp takes over, up to 790 on both axes.
      {{-50, 900}, {10, 10}},
      {{810, -10}, {790, 790}},
      {{kHuge, -kHuge}, {790, 790}},
      {{-kHuge, kHuge}, {10, 10}},
  };
  for (const MappingCase& c : cases) {
    EXPECT_EQ(MapToPixel(c.point), c.pixel)
        << "chart (" << c.point.x << ", " << c.point.y << ")";
  }
}

TEST(LayOutNodesTest, PlacesNodesCounterClockwiseFromTheRight) {
  const graph::NodeList four = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
  const NodePixels pixels = LayOutNodes(four);
  ASSERT_EQ(pixels.size(), 4u);
  EXPECT_EQ(pixels.at(1), (Pixel{691, 400}));
  EXPECT_EQ(pixels.at(2), (Pixel{399, 108}));
  EXPECT_EQ(pixels.at(3), (Pixel{107, 400}));
  EXPECT_EQ(pixels.at(4), (Pixel{399, 692}));

  EXPECT_EQ(LayOutNodes({{9, {}}}).at(9), (Pixel{691, 400}));
  EXPECT_TRUE(LayOutNodes({}).empty());
}

TEST(LayOutNodesTest, LaterNodeWithTheSameIdTakesThePosition) {
  const NodePixels pixels = LayOutNodes({{5, {}}, {6, {}}, {5, {}}, {7, {}}});
  ASSERT_EQ(pixels.size(), 3u);
  EXPECT_EQ(pixels.at(5), (Pixel{107, 400}));
}

TEST(CirclePointTest, TakesTheProductBeforeTheDivision) {
  // Node 5 of 6: (5 * 2pi) / 6 and (2pi / 6) * 5 differ in the last bit.
  const ChartPoint point = CirclePoint(5, 6);
  EXPECT_EQ(point.x, std::cos(5.235987755982989) * 300.0 + 400.0);
  EXPECT_EQ(point.y, std::sin(5.235987755982989) * 300.0 + 400.0);
  EXPECT_NE(point.y, std::sin(5.235987755982988) * 300.0 + 400.0);
}

}  // namespace
}  // namespace picture
