#include "picture/blitter.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "picture/glyph_runs.h"
#include "picture/raster.h"
#include "picture/shapes.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::PixelAt;
using testing::PutPixel;

constexpr Rgb kBack{38, 38, 36};
constexpr Rgb kInk{250, 249, 245};

std::string Describe(Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " +
         std::to_string(c.b) + ")";
}

// Every pixel of both rasters, which have the same size and rows.
::testing::AssertionResult SameRaster(const Raster& a, const Raster& b) {
  for (int y = a.first_row(); y < a.end_row(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!(PixelAt(a, x, y) == PixelAt(b, x, y))) {
        return ::testing::AssertionFailure()
               << "pixel " << x << ", " << y << ": "
               << Describe(PixelAt(a, x, y)) << " against "
               << Describe(PixelAt(b, x, y));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A glyph-like square: stretches of no, full and partial coverage.
std::vector<std::uint8_t> RandomSquare(std::mt19937& random, int size) {
  std::vector<std::uint8_t> square(static_cast<std::size_t>(size * size));
  for (std::size_t i = 0; i < square.size();) {
    const auto kind = random() % 4;
    const std::size_t length = 1 + random() % 24;
    for (std::size_t k = 0; k < length && i < square.size(); ++k, ++i) {
      square[i] = kind <= 1   ? 0
                  : kind == 2 ? 255
                              : static_cast<std::uint8_t>(random() % 256);
    }
  }
  return square;
}

Rgb RandomColour(std::mt19937& random) {
  return Rgb{static_cast<std::uint8_t>(random()),
             static_cast<std::uint8_t>(random()),
             static_cast<std::uint8_t>(random())};
}

void FillRandomly(Raster& raster, std::mt19937& random) {
  std::vector<std::uint8_t> row(raster.Row(raster.first_row()).size());
  Blitter blitter(raster);
  for (int y = raster.first_row(); y < raster.end_row(); ++y) {
    for (std::uint8_t& byte : row) byte = static_cast<std::uint8_t>(random());
    blitter.Copy(0, y, row);
  }
}

// Rasters hold their pixels alone: a copy is drawn row by row.
void CopyPixels(const Raster& from, Raster& to) {
  Blitter blitter(to);
  for (int y = from.first_row(); y < from.end_row(); ++y) {
    blitter.Copy(0, y, from.Row(y));
  }
}

// Each test runs on one Highway target, named in the test's name.
using BlitterTest = testing::TargetTest;

INSTANTIATE_TEST_SUITE_P(Targets, BlitterTest,
                         ::testing::ValuesIn(testing::CompiledTargets()),
                         testing::TargetName);

// The dispatch follows the test's choice, so that no target's test runs
// another target's kernels, and runs them at the target's width: whole
// 16-byte blocks, up to 256 bytes, where vectors are scalable.
TEST_P(BlitterTest, RunsOnTheChosenTarget) {
  EXPECT_EQ(hwy::SupportedTargets(), GetParam());
  const std::size_t bytes = testing::VectorBytes();
  if (GetParam() == HWY_SVE || GetParam() == HWY_SVE2) {
    EXPECT_TRUE(bytes >= 16 && bytes <= 256 && bytes % 16 == 0) << bytes;
    return;
  }
  const struct {
    std::int64_t target;
    std::size_t bytes;
  } widths[] = {{HWY_SCALAR, 1},   {HWY_EMU128, 16}, {HWY_SSSE3, 16},
                {HWY_SSE4, 16},    {HWY_AVX2, 32},   {HWY_AVX3, 64},
                {HWY_AVX3_DL, 64}, {HWY_NEON, 16},   {HWY_SVE_256, 32},
                {HWY_SVE2_128, 16}};
  const auto known = std::find_if(
      std::begin(widths), std::end(widths),
      [&](const auto& width) { return width.target == GetParam(); });
  ASSERT_NE(known, std::end(widths)) << "no width known for this target";
  EXPECT_EQ(bytes, known->bytes);
}

// The values of the blend rule itself: full coverage sets, none leaves,
// 128 over the background halves the way, floored both up and down.
TEST_P(BlitterTest, BlendsByTheRule) {
  std::vector<std::uint8_t> square(4 * 4, 0);
  square[0] = 255;
  square[1] = 128;
  square[2] = 1;
  square[3] = 254;
  square[2 * 4 + 3] = 128;
  const GlyphRuns runs = MakeGlyphRuns(square, 4);
  Raster raster(6, 4);
  Blitter(raster).Fill(kBack);
  Blitter(raster).Solid(2, 0, raster.width(), Rgb{255, 0, 7});
  Blitter(raster).BlendRuns(1, 0, runs, kInk);
  EXPECT_EQ(PixelAt(raster, 0, 0), kBack);
  EXPECT_EQ(PixelAt(raster, 1, 0), kInk);
  EXPECT_EQ(PixelAt(raster, 2, 0), (Rgb{144, 143, 140}));
  EXPECT_EQ(PixelAt(raster, 3, 0), kBack);  // each move floors to 0
  EXPECT_EQ(PixelAt(raster, 4, 0), (Rgb{248, 247, 243}));
  EXPECT_EQ(PixelAt(raster, 5, 0), kBack);
  // Downwards from 255 and upwards from 0: both floor the size of the move.
  EXPECT_EQ(PixelAt(raster, 4, 2), (Rgb{253, 124, 126}));
  EXPECT_EQ(PixelAt(raster, 3, 2), (Rgb{255, 0, 7}));
  EXPECT_EQ(PixelAt(raster, 1, 1), kBack);
}

// The vector blend against the rule itself, D + (S - D) * w / 256 with the
// division truncating, for every byte D, colour byte S and lane weight w
// of 0 to 256 (more than glyphs make: 255 is never a lane). Runs built by
// hand put D = x in every byte of pixel column x and weight (x + y) % 257
// in row y, so every row blends every byte with weights that change from
// lane to lane, and every weight meets every byte over the rows; the
// colour's three channels take three values of S a pass.
TEST_P(BlitterTest, BlendsEveryByteTowardsEveryColourByEveryWeight) {
  constexpr int kBytes = 256;
  constexpr int kWeights = 257;
  constexpr std::size_t kRowLanes = 3 * kBytes + GlyphRuns::kLanesPadding;
  GlyphRuns runs;
  runs.col1 = kBytes;
  runs.row1 = kWeights;
  runs.lanes.assign(kRowLanes * kWeights, 0);
  for (int y = 0; y < kWeights; ++y) {
    runs.spans.push_back({.row = static_cast<std::uint16_t>(y),
                          .x0 = 0,
                          .count = kBytes,
                          .solid = false,
                          .lanes_at = static_cast<std::uint32_t>(
                              kRowLanes * static_cast<std::size_t>(y))});
    for (int x = 0; x < kBytes; ++x) {
      const auto at = kRowLanes * static_cast<std::size_t>(y) +
                      3 * static_cast<std::size_t>(x);
      std::fill_n(runs.lanes.begin() + static_cast<std::ptrdiff_t>(at), 3,
                  static_cast<std::uint16_t>((x + y) % kWeights));
    }
  }
  Raster raster(kBytes, kWeights);
  for (int s = 0; s < kBytes; s += 3) {
    const std::uint8_t channels[3] = {
        static_cast<std::uint8_t>(s),
        static_cast<std::uint8_t>(std::min(s + 1, kBytes - 1)),
        static_cast<std::uint8_t>(std::min(s + 2, kBytes - 1))};
    std::vector<std::uint8_t> columns(3 * kBytes);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      columns[i] = static_cast<std::uint8_t>(i / 3);
    }
    for (int y = 0; y < kWeights; ++y) Blitter(raster).Copy(0, y, columns);
    Blitter(raster).BlendRuns(0, 0, runs,
                              Rgb{channels[0], channels[1], channels[2]});
    for (int y = 0; y < kWeights; ++y) {
      const std::span<const std::uint8_t> row = raster.Row(y);
      for (int x = 0; x < kBytes; ++x) {
        const int w = (x + y) % kWeights;
        for (int c = 0; c < 3; ++c) {
          const int expected = x + (channels[c] - x) * w / 256;
          const int got = row[3 * static_cast<std::size_t>(x) +
                              static_cast<std::size_t>(c)];
          if (got != expected) {
            FAIL() << "D " << x << ", S " << int{channels[c]} << ", w " << w
                   << ": " << got << ", not " << expected;
          }
        }
      }
    }
  }
}

// The fast paths against the byte-by-byte rule: random squares, colours and
// backgrounds, placed across the band's top and bottom edges, the canvas's
// left and right edges and its corners, partly or wholly outside.
TEST_P(BlitterTest, GivesThePixelsOfTheByteByByteRule) {
  std::mt19937 random(2024);
  constexpr int kWidth = 53;
  constexpr int kRows = 37;
  constexpr int kFirstRow = 11;
  for (int trial = 0; trial < 600; ++trial) {
    const int size = 1 + static_cast<int>(random() % 48);
    const std::vector<std::uint8_t> square = RandomSquare(random, size);
    const GlyphRuns runs = MakeGlyphRuns(square, size);
    const Rgb colour = RandomColour(random);
    // Mostly near an edge, sometimes anywhere within reach.
    const int x =
        static_cast<int>(random() % static_cast<unsigned>(kWidth + 2 * size)) -
        size;
    const int y =
        kFirstRow - size +
        static_cast<int>(random() % static_cast<unsigned>(kRows + 2 * size));
    Raster before(kWidth, kRows, kFirstRow);
    FillRandomly(before, random);
    Raster expected(kWidth, kRows, kFirstRow);
    CopyPixels(before, expected);
    testing::BlendSquare(expected, x, y, size, square, colour);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", size " +
                 std::to_string(size) + " at " + std::to_string(x) + ", " +
                 std::to_string(y));
    Raster raster(kWidth, kRows, kFirstRow);
    CopyPixels(before, raster);
    Blitter(raster).BlendRuns(x, y, runs, colour);
    ASSERT_TRUE(SameRaster(raster, expected));
  }
}

// Squares overlap and blend in order, like neighbouring glyphs of a line.
TEST_P(BlitterTest, OverlappingSquaresBlendInOrder) {
  std::mt19937 random(99);
  std::vector<std::vector<std::uint8_t>> squares;
  std::vector<GlyphRuns> runs;
  for (int i = 0; i < 12; ++i) {
    squares.push_back(RandomSquare(random, 30));
    runs.push_back(MakeGlyphRuns(squares.back(), 30));
  }
  Raster expected(200, 40);
  Blitter(expected).Fill(kBack);
  for (int i = 0; i < 12; ++i) {
    testing::BlendSquare(expected, -5 + 17 * i, 3, 30,
                         squares[static_cast<std::size_t>(i)], kInk);
  }
  Raster raster(200, 40);
  Blitter(raster).Fill(kBack);
  for (int i = 0; i < 12; ++i) {
    Blitter(raster).BlendRuns(-5 + 17 * i, 3, runs[static_cast<std::size_t>(i)],
                              kInk);
  }
  EXPECT_TRUE(SameRaster(raster, expected));
}

// Strokes drawn straight onto a raster must leave every pixel as painting
// the pixel-by-pixel weights with the plain rule does. Backgrounds are
// random so that every blend moves each channel up or down by its own
// amount; strokes run in every direction from the middle and from near the
// corners, past the band's edges, so rows are clipped on both sides and the
// last rows reach the end of the pixel memory. The thinner a stroke, the
// more of its pixels lie within a pixel of two sides at once.
TEST_P(BlitterTest, StrokesPaintWhatWeighingEveryPixelGives) {
  constexpr int kWidth = 250;
  const struct {
    int rows;
    int first_row;
  } bands[] = {{240, 0}, {37, 101}, {16, 224}};
  const Pixel starts[] = {{121, 118}, {2, 5}, {246, 236}};
  const Rgb ink{217, 119, 87};
  for (const auto& band : bands) {
    Raster drawn(kWidth, band.rows, band.first_row);
    Raster painted(kWidth, band.rows, band.first_row);
    std::mt19937 random(7);
    FillRandomly(drawn, random);
    CopyPixels(drawn, painted);
    Mask mask;
    for (int step = 0; step < 360; step += 5) {
      const double angle = step * 3.14159265358979 / 180.0;
      for (const Pixel a : starts) {
        for (const double length : {3.0, 17.5, 240.0}) {
          for (const int width : {1, 2, 3, 4, 5}) {
            const Pixel b{
                a.x + static_cast<int>(std::lround(length * std::cos(angle))),
                a.y + static_cast<int>(std::lround(length * std::sin(angle)))};
            if (a == b) continue;
            Blitter(drawn).DrawStroke(Stroke(a, b, width), ink);
            testing::LineMaskPixelByPixel(a, b, width, mask);
            for (const Mask::Run& run : mask.runs) {
              for (int x = run.x0; x < run.x1; ++x) {
                PutPixel(painted, x, run.y, ink, kSolid);
              }
            }
            for (const Mask::Edge& edge : mask.edges) {
              PutPixel(painted, edge.x, edge.y, ink, edge.weight);
            }
            for (int y = band.first_row; y < drawn.end_row(); ++y) {
              ASSERT_EQ(std::memcmp(drawn.Row(y).data(), painted.Row(y).data(),
                                    drawn.Row(y).size()),
                        0)
                  << "(" << a.x << ", " << a.y << ") - (" << b.x << ", " << b.y
                  << ") width " << width << ", row " << y
                  << " of the band from " << band.first_row;
            }
          }
        }
      }
    }
  }
}

// Strokes whose depths leave the vector kernels' 32-bit lanes, which only
// the kernels' pixel-by-pixel paths weigh right: a far end more than 2^15
// pixels away (its side's depth wraps in 32 bits), a width beyond 2^16 near
// the ends and mid-way between them (the long sides' depths wrap), and a
// row longer than 2^15 pixels (the depths grow out of 32 bits along it).
// Each case's raster is small but for the long row, and a pixel of each
// must show the stroke, so the comparison is seen to cover its fallback's
// pixels.
TEST_P(BlitterTest, StrokesBeyondThirtyTwoBitDepthsPaintWhatWeighingGives) {
  const Rgb ink{217, 119, 87};
  const struct {
    const char* name;
    int width;  // of the raster, its band rows 100 to 131
    Pixel a;
    Pixel b;
    int stroke_width;
    Pixel inked;
  } cases[] = {
      {"far end left, level", 64, {-50000, 96}, {40, 120}, 3, {30, 120}},
      {"far end right, steep", 64, {20, 110}, {23000, 46000}, 4, {21, 112}},
      {"far end above, upright", 64, {30, -60000}, {33, 115}, 5, {33, 110}},
      {"far end below, diagonal", 64, {50, 104}, {-40000, 40100}, 2, {45, 109}},
      {"both ends far", 64, {-45000, 160}, {45000, 70}, 4, {32, 115}},
      {"wide, near the ends", 64, {-20000, 200}, {20000, 0}, 70000, {10, 100}},
      {"wide, mid", 64, {50230, -300000}, {49880, 300000}, 100000, {63, 131}},
      {"long row", 40100, {10, 114}, {40050, 116}, 3, {20000, 115}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kRows = 32;
    constexpr int kFirstRow = 100;
    Raster drawn(c.width, kRows, kFirstRow);
    Raster painted(c.width, kRows, kFirstRow);
    std::mt19937 random(11);
    FillRandomly(drawn, random);
    CopyPixels(drawn, painted);
    Blitter(drawn).DrawStroke(Stroke(c.a, c.b, c.stroke_width), ink);
    Mask mask;
    testing::LineMaskPixelByPixel(c.a, c.b, c.stroke_width, mask, kFirstRow,
                                  kFirstRow + kRows);
    for (const Mask::Run& run : mask.runs) {
      for (int x = std::max(run.x0, 0); x < std::min(run.x1, c.width); ++x) {
        PutPixel(painted, x, run.y, ink, kSolid);
      }
    }
    for (const Mask::Edge& edge : mask.edges) {
      PutPixel(painted, edge.x, edge.y, ink, edge.weight);
    }
    EXPECT_EQ(PixelAt(painted, c.inked.x, c.inked.y), ink);
    EXPECT_TRUE(SameRaster(drawn, painted));
  }
}

}  // namespace
}  // namespace picture
