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

TEST(CountLinesTest, CutsAtLineFeedsWithoutATrailingEmptyLine) {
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

// The lines the report is drawn as, which CountLines counts.
TEST(ReportLinesTest, CutsAtLineFeedsWithoutATrailingEmptyLine) {
  const struct {
    const char* text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"List of loops:\n", {"List of loops:"}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"\n\nc", {"", "", "c"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> lines;
    ReportLines cut(c.text);
    while (const std::optional<std::string_view> line = cut.Next()) {
      lines.push_back(*line);
    }
    EXPECT_EQ(lines, c.lines) << '"' << c.text << '"';
    EXPECT_EQ(CountLines(c.text), c.lines.size()) << '"' << c.text << '"';
  }
}

TEST(CanvasHeightTest, GrowsByALineHeightPerReportLine) {
  // The report has one heading line plus one line per loop.
  EXPECT_EQ(CanvasHeight(1 + 0), 940u);
  EXPECT_EQ(CanvasHeight(1 + 1), 980u);
  EXPECT_EQ(CanvasHeight(1 + 3), 1060u);
  EXPECT_EQ(CanvasHeight(0), 900u);
}

TEST(CanvasHeightTest, RefusesHeightsBeyondThirtyTwoBits) {
  EXPECT_EQ(CanvasHeight(107374159), 4294967260u);
  EXPECT_EQ(CanvasHeight(107374160), std::nullopt);
  EXPECT_EQ(CanvasHeight(std::uint64_t{1} << 32), std::nullopt);
  EXPECT_EQ(CanvasHeight(std::numeric_limits<std::uint64_t>::max()),
            std::nullopt);
}

}  // namespace
}  // namespace picture
