#include "picture/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "picture/blitter.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::PixelAt;
using testing::PutPixel;

// Pixels in memory only: no test here touches a file.
class WeightOfTest : public ::testing::Test {};
class BlendTest : public ::testing::Test {};
class RasterTest : public ::testing::Test {};
class SolidFillTest : public ::testing::Test {};

constexpr Rgb kBack{38, 38, 36};
constexpr Rgb kInk{250, 249, 245};

TEST_F(WeightOfTest, FollowsTheOpacityRule) {
  const struct {
    double opacity;
    int weight;
  } cases[] = {
      {1.0, 255},
      {255.0 / 256.0, 255},
      {0.996, 254},
      {0.5, 128},
      {128.0 / 255.0, 128},
      {1.0 / 256.0, 1},
      {0.5 / 256.0, 0},
      {0.0, 0},
      {-0.5, 0},
      {2.0, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WeightOf(c.opacity), c.weight) << "opacity " << c.opacity;
  }
}

// Every fixed-point opacity against the rule worked out in doubles: the
// fraction's weight and the fixed point's must never part.
TEST_F(WeightOfTest, FractionsAndFixedPointsAgreeOnEveryOpacity) {
  for (std::int64_t opacity = 0; opacity <= kDepthOne; ++opacity) {
    const double fraction = static_cast<double>(opacity) / kDepthOne;
    const int expected = fraction >= 255.0 / 256.0
                             ? 255
                             : static_cast<int>(std::floor(fraction * 256.0));
    ASSERT_EQ(WeightOfOpacity(opacity), expected) << opacity;
    ASSERT_EQ(WeightOf(fraction), expected) << opacity;
  }
}

// A shape's sides fade a pixel each by its depth, the opacities multiplied
// and floored to 1/kDepthOne; a side a pixel deep leaves it, one at 0 or
// less clears it.
TEST_F(WeightOfTest, DepthsMultiplyTheirOpacities) {
  constexpr std::int64_t kOne = kDepthOne;
  const struct {
    const char* what;
    std::vector<std::int64_t> depths;
    int weight;
  } cases[] = {
      {"no side", {}, 255},
      {"deep in all four", {kOne, 2 * kOne, kOne, 5 * kOne}, 255},
      {"half in one", {kOne / 2, kOne, kOne, kOne}, 128},
      {"half in two", {kOne / 2, kOne / 2, kOne, kOne}, 64},
      {"outside one", {kOne, 0, kOne, kOne}, 0},
      {"far outside one", {kOne, -3 * kOne, kOne, kOne}, 0},
      {"just solid", {kSolidOpacity}, 255},
      {"just below solid", {kSolidOpacity - 1}, 254},
      // (32769 * 49152) >> 16 = 24576, which is 96 / 256.
      {"floored product", {kOne / 2 + 1, 3 * kOne / 4}, 96},
      {"the least blend", {kOne / 256}, 1},
      {"below the least blend", {kOne / 256 - 1}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        WeightOfDepths(c.depths.data(), static_cast<int>(c.depths.size())),
        c.weight)
        << c.what;
    if (c.depths.size() == 1) {
      EXPECT_EQ(WeightOfDepth(c.depths[0]), c.weight) << c.what;
    }
  }
  // The one-side form, kept apart for the scalar kernels' speed, is the
  // product of one side for every depth around the fading pixel.
  for (std::int64_t depth = -kOne; depth <= 2 * kOne; ++depth) {
    ASSERT_EQ(WeightOfDepth(depth), WeightOfDepths(&depth, 1)) << depth;
  }
}

// The vector blends take LaneOf a weight and move by it; that must be the
// blend itself for every weight, byte and colour byte, solid included.
TEST_F(BlendTest, LanesMoveAsTheWeightsBlend) {
  for (int weight = 0; weight <= 255; ++weight) {
    for (int under = 0; under <= 255; ++under) {
      for (const int over : {0, 1, 127, 200, 255}) {
        const Rgb from{static_cast<std::uint8_t>(under), 0, 255};
        const Rgb to{static_cast<std::uint8_t>(over),
                     static_cast<std::uint8_t>(255 - over), 255};
        std::uint8_t moved[3] = {from.r, from.g, from.b};
        BlendPixel(moved, to, LaneOf(static_cast<Weight>(weight)));
        const Rgb blended = Blend(from, to, static_cast<Weight>(weight));
        ASSERT_EQ((Rgb{moved[0], moved[1], moved[2]}), blended)
            << "weight " << weight << ", under " << under << ", over " << over;
      }
    }
  }
  EXPECT_EQ(LaneOf(kSolid), 256);
}

TEST_F(BlendTest, MovesEachChannelTowardsTheColourRoundingDown) {
  const struct {
    Rgb under;
    Rgb over;
    Weight weight;
    Rgb result;
  } cases[] = {
      {kBack, kInk, 128, {144, 143, 140}},
      {kBack, kInk, 255, kInk},
      {kBack, kInk, 0, kBack},
      {kBack, kInk, 1, {38, 38, 36}},
      {kBack, kInk, 254, {248, 247, 243}},
      // Downwards the move is floored too: 250 - floor(212 * 100 / 256).
      {kInk, kBack, 100, {168, 167, 164}},
      {{0, 255, 10}, {255, 0, 10}, 200, {199, 56, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Blend(c.under, c.over, c.weight), c.result)
        << "weight " << int{c.weight};
  }
}

// The blitter sets solid runs, blends edge pixels by the rule and drops
// every pixel outside the band, on all four sides, without touching its
// neighbours.
TEST_F(RasterTest, PaintDropsPixelsOutsideTheBand) {
  Mask mask;
  mask.runs = {{0, -2, 6}, {-1, 0, 4}, {3, 0, 4}};
  mask.edges = {{0, 1, 128}, {-1, 1, 128}, {4, 1, 128},
                {1, -1, 7},  {1, 3, 7},    {3, 2, 200}};
  Raster raster(4, 3, 5);
  Blitter(raster).Fill(kBack);
  testing::PaintMask(raster, mask, 0, 5, kInk);
  const Rgb row5[] = {kInk, kInk, kInk, kInk};
  const Rgb row6[] = {Blend(kBack, kInk, 128), kBack, kBack, kBack};
  const Rgb row7[] = {kBack, kBack, kBack, Blend(kBack, kInk, 200)};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(PixelAt(raster, x, 5), row5[x]) << x;
    EXPECT_EQ(PixelAt(raster, x, 6), row6[x]) << x;
    EXPECT_EQ(PixelAt(raster, x, 7), row7[x]) << x;
  }
}

TEST_F(RasterTest, RowsAreTightlyPackedRgbTopRowFirst) {
  Raster raster(2, 2);
  Blitter(raster).Fill(kBack);
  PutPixel(raster, 1, 1, Rgb{1, 2, 3}, kSolid);
  const auto row = raster.Row(1);
  ASSERT_EQ(row.size(), 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.end()),
            (std::vector<std::uint8_t>{38, 38, 36, 1, 2, 3}));
}

// Drawing the same calls into bands of a canvas and into the whole canvas
// gives the same rows: clipping is at the band's own rows only.
TEST_F(RasterTest, BandsHoldTheRowsOfTheWholeCanvas) {
  Mask mask;
  mask.runs = {{0, -3, 3}, {1, -2, 20}, {2, 0, 1}};
  mask.edges = {{4, 0, 100}, {-4, 2, 200}, {30, 1, 10}};
  std::vector<std::uint8_t> square(36);
  for (std::size_t i = 0; i < square.size(); ++i) {
    square[i] = static_cast<std::uint8_t>(i * 37 % 256);
  }
  const GlyphRuns runs = MakeGlyphRuns(square, 6);
  const auto draw = [&](Raster& r) {
    Blitter(r).Fill(kBack);
    testing::PaintMask(r, mask, 1, 4, Rgb{200, 10, 10});
    testing::PaintMask(r, mask, 14, 9, Rgb{10, 200, 10});
    Blitter(r).BlendRuns(-2, 3, runs, kInk);
    Blitter(r).BlendRuns(13, 7, runs, kInk);
  };
  Raster whole(16, 12);
  draw(whole);
  for (int first = 0; first < 12; first += 5) {
    Raster band(16, 5, first);
    draw(band);
    for (int y = first; y < std::min(first + 5, 12); ++y) {
      for (int x = 0; x < 16; ++x) {
        ASSERT_EQ(PixelAt(band, x, y), PixelAt(whole, x, y)) << x << ", " << y;
      }
    }
  }
  // The square's full coverage set pixels, zero left them, and clipping
  // kept its visible part in place.
  EXPECT_EQ(PixelAt(whole, 0, 3), Blend(kBack, kInk, square[2]));
  EXPECT_EQ(PixelAt(whole, 2, 3), Blend(kBack, kInk, square[4]));
  EXPECT_EQ(PixelAt(whole, 1, 8), Blend(kBack, kInk, square[5 * 6 + 3]));
}

TEST_F(RasterTest, PaintWritesRunsSolidAndBlendsEdges) {
  Mask mask;
  mask.runs = {{0, -1, 2}};
  mask.edges = {{2, 0, 128}};
  Raster raster(8, 2);
  Blitter(raster).Fill(kBack);
  testing::PaintMask(raster, mask, 3, 1, kInk);
  EXPECT_EQ(PixelAt(raster, 1, 1), kBack);
  EXPECT_EQ(PixelAt(raster, 2, 1), kInk);
  EXPECT_EQ(PixelAt(raster, 4, 1), kInk);
  EXPECT_EQ(PixelAt(raster, 5, 1), (Rgb{144, 143, 140}));
  EXPECT_EQ(PixelAt(raster, 6, 1), kBack);
}

TEST_F(RasterTest, ScrollKeepsTheRowsStillCovered) {
  Raster raster(3, 4, 10);
  Blitter(raster).Fill(kBack);
  PutPixel(raster, 0, 12, kInk, kSolid);
  PutPixel(raster, 2, 13, Rgb{1, 2, 3}, kSolid);
  raster.Scroll(12);
  EXPECT_EQ(raster.first_row(), 12);
  EXPECT_EQ(raster.end_row(), 16);
  EXPECT_EQ(PixelAt(raster, 0, 12), kInk);
  EXPECT_EQ(PixelAt(raster, 2, 13), (Rgb{1, 2, 3}));
  EXPECT_EQ(PixelAt(raster, 1, 12), kBack);
}

// Runs of every short length and some long ones, starting at each offset
// within a pixel's bytes: exactly the run's bytes take the colour, in
// order, and the bytes around it stay.
TEST_F(SolidFillTest, WritesTheRunAndNothingAroundIt) {
  const Rgb colour{11, 22, 33};
  const SolidFill fill(colour);
  std::vector<int> counts;
  for (int count = -1; count <= 40; ++count) counts.push_back(count);
  for (const int count : {47, 48, 63, 64, 65, 200, 799}) {
    counts.push_back(count);
  }
  for (const int count : counts) {
    for (std::size_t offset = 0; offset < 3; ++offset) {
      constexpr std::uint8_t kGuard = 0xa5;
      std::vector<std::uint8_t> bytes(3 * 800 + 64, kGuard);
      fill(bytes.data() + 16 + offset, count);
      const std::size_t begin = 16 + offset;
      const std::size_t end =
          begin + 3 * static_cast<std::size_t>(std::max(count, 0));
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t expected = i < begin || i >= end  ? kGuard
                                      : (i - begin) % 3 == 0 ? colour.r
                                      : (i - begin) % 3 == 1 ? colour.g
                                                             : colour.b;
        ASSERT_EQ(bytes[i], expected)
            << "count " << count << ", offset " << offset << ", byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace picture
