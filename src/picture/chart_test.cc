#include "picture/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "picture/test_support.h"

namespace picture {
namespace {

// Every test runs in a fresh temporary folder, files or not.
class MapToPixelTest : public testing::TempDirTest {};
class LayOutNodesTest : public testing::TempDirTest {};
class CirclePointTest : public testing::TempDirTest {};
class CountLinesTest : public testing::TempDirTest {};
class CanvasHeightTest : public testing::TempDirTest {};

struct MappingCase {
  ChartPoint point;
  Pixel pixel;
};

TEST_F(MapToPixelTest, MapsChartPointsToTheirPixels) {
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

TEST_F(LayOutNodesTest, PlacesNodesCounterClockwiseFromTheRight) {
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

TEST_F(LayOutNodesTest, LaterNodeWithTheSameIdTakesThePosition) {
  const NodePixels pixels = LayOutNodes({{5, {}}, {6, {}}, {5, {}}, {7, {}}});
  ASSERT_EQ(pixels.size(), 3u);
  EXPECT_EQ(pixels.at(5), (Pixel{107, 400}));
}

TEST_F(CirclePointTest, TakesTheProductBeforeTheDivision) {
  // Node 5 of 6: (5 * 2pi) / 6 and (2pi / 6) * 5 differ in the last bit.
  const ChartPoint point = CirclePoint(5, 6);
  EXPECT_EQ(point.x, std::cos(5.235987755982989) * 300.0 + 400.0);
  EXPECT_EQ(point.y, std::sin(5.235987755982989) * 300.0 + 400.0);
  EXPECT_NE(point.y, std::sin(5.235987755982988) * 300.0 + 400.0);
}

TEST_F(CountLinesTest, CutsAtLineFeedsWithoutATrailingEmptyLine) {
  const struct {
    const char* text;
    std::uint64_t lines;
  } cases[] = {
      {"", 0},      {"List of loops:\n", 1}, {"a", 1},
      {"a\nb", 2},  {"a\nb\n", 2},           {"\n", 1},
      {"a\n\n", 2}, {"\n\n\n", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountLines(c.text), c.lines) << '"' << c.text << '"';
  }
}

TEST_F(CanvasHeightTest, GrowsByALineHeightPerReportLine) {
  // The report has one heading line plus one line per loop.
  EXPECT_EQ(CanvasHeight(1 + 0), 940u);
  EXPECT_EQ(CanvasHeight(1 + 1), 980u);
  EXPECT_EQ(CanvasHeight(1 + 3), 1060u);
  EXPECT_EQ(CanvasHeight(0), 900u);
}

TEST_F(CanvasHeightTest, RefusesHeightsBeyondThirtyTwoBits) {
  EXPECT_EQ(CanvasHeight(107374159), 4294967260u);
  EXPECT_EQ(CanvasHeight(107374160), std::nullopt);
  EXPECT_EQ(CanvasHeight(std::uint64_t{1} << 32), std::nullopt);
  EXPECT_EQ(CanvasHeight(std::numeric_limits<std::uint64_t>::max()),
            std::nullopt);
}

}  // namespace
}  // namespace picture
