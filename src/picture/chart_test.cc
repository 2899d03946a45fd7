/*
 * Pins the layout of nodes on a circle to exact pixels, and the id table that holds the result.
 * Expected pixels are written out by hand, while the table is compared with a std::map filled by
 * the same calls. The circle's angle is compared bit for bit, without a tolerance.
 */
#include "picture/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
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
  // A value this large does not fit an int, and converting it would be undefined, so the clamp has
  // to act while the coordinate is still a double.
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
  // Four nodes lie a quarter turn apart: node 2 is at chart (400, 700), and as pixel rows grow
  // downwards it lands near the top, at y 108.
  EXPECT_EQ(pixels.Find(1), (Pixel{691, 400}));
  EXPECT_EQ(pixels.Find(2), (Pixel{399, 108}));
  EXPECT_EQ(pixels.Find(3), (Pixel{107, 400}));
  EXPECT_EQ(pixels.Find(4), (Pixel{399, 692}));

  EXPECT_EQ(LayOutNodes({{9, {}}}).Find(9), (Pixel{691, 400}));
  EXPECT_TRUE(LayOutNodes({}).empty());
}

TEST(LayOutNodesTest, LaterNodeWithTheSameIdTakesThePosition) {
  // The repeated id still uses up a place: the circle is divided by 4 nodes, not 3 ids, so the
  // second 5, at index 2, lies half a turn round.
  const NodePixels pixels = LayOutNodes({{5, {}}, {6, {}}, {5, {}}, {7, {}}});
  ASSERT_EQ(pixels.size(), 3u);
  EXPECT_EQ(pixels.Find(5), (Pixel{107, 400}));
}

// The table indexed by id, for dense ids, against the hashed one and a map:
// every id set, and ids never set, must find the same pixels.
TEST(NodePixelsTest, DenseAndHashedTablesFindTheSamePixels) {
  const struct {
    const char* name;
    std::vector<std::uint64_t> ids;
  } cases[] = {
      {"numbered from 1", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"with 0 and a repeat", {0, 3, 1, 3, 2}},
      {"gaps up to twice the count", {2, 4, 6, 8, 10, 12}},
      {"far apart", {7, 1000000, 18446744073709551615u, 42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t largest = 0;
    for (const std::uint64_t id : c.ids) largest = std::max(largest, id);
    NodePixels dense(c.ids.size(), largest);
    // Without a largest id the default is UINT64_MAX, far too spread for a table indexed by id.
    NodePixels hashed(c.ids.size());
    std::map<std::uint64_t, Pixel> expected;
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      // Each step has its own pixel, so a repeat shows: in the second case id 3 is set at i = 1
      // and 4 and must end as (14, 696).
      const Pixel pixel{static_cast<int>(10 + i), static_cast<int>(700 - i)};
      dense.Set(c.ids[i], pixel);
      hashed.Set(c.ids[i], pixel);
      expected[c.ids[i]] = pixel;
    }
    EXPECT_EQ(dense.size(), expected.size());
    EXPECT_EQ(hashed.size(), expected.size());
    // `largest + 1` asks just past the largest id; in the last case it wraps round to 0, which is
    // not set there either.
    std::vector<std::uint64_t> probes = {0, 5, 9, 11, 13, 999999, largest + 1};
    for (const auto& [id, pixel] : expected) probes.push_back(id);
    for (const std::uint64_t id : probes) {
      const auto found = expected.find(id);
      const std::optional<Pixel> want =
          found == expected.end() ? std::nullopt
                                  : std::optional<Pixel>(found->second);
      EXPECT_EQ(dense.Find(id), want) << id;
      EXPECT_EQ(hashed.Find(id), want) << id;
    }
  }
}

TEST(CirclePointTest, TakesTheProductBeforeTheDivision) {
  // Node 5 of 6: (5 * 2pi) / 6 and (2pi / 6) * 5 differ in the last bit.
  const ChartPoint point = CirclePoint(5, 6);
  EXPECT_EQ(point.x, std::cos(5.235987755982989) * 300.0 + 400.0);
  EXPECT_EQ(point.y, std::sin(5.235987755982989) * 300.0 + 400.0);
  // Shows that the last-bit difference in the angle survives the scaling, so the exact checks
  // above can tell the two orders apart.
  EXPECT_NE(point.y, std::sin(5.235987755982988) * 300.0 + 400.0);
}

}  // namespace
}  // namespace picture
