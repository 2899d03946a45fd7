#include "picture/glyph_blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "picture/glyph_runs.h"
#include "picture/raster.h"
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
  for (int y = raster.first_row(); y < raster.end_row(); ++y) {
    for (std::uint8_t& byte : raster.MutableRow(y)) {
      byte = static_cast<std::uint8_t>(random());
    }
  }
}

// Rasters hold their pixels alone: a copy is drawn row by row.
void CopyPixels(const Raster& from, Raster& to) {
  for (int y = from.first_row(); y < from.end_row(); ++y) {
    std::copy(from.Row(y).begin(), from.Row(y).end(), to.MutableRow(y).begin());
  }
}

// Each test runs on one path, in a fresh temporary folder; a path this
// CPU lacks is reported skipped rather than passed.
class GlyphBlendTest : public testing::TempDirTest,
                       public ::testing::WithParamInterface<BlendPath> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (!CpuRuns(GetParam())) {
      GTEST_SKIP() << "this CPU has no " << BlendPathName(GetParam());
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, GlyphBlendTest,
                         ::testing::Values(BlendPath::kPortable,
                                           BlendPath::kSse2, BlendPath::kAvx2),
                         [](const ::testing::TestParamInfo<BlendPath>& path) {
                           return std::string(BlendPathName(path.param));
                         });

class FastestBlendPathTest : public testing::TempDirTest {};

// The paths are listed slowest first: the one chosen runs here and no
// later one does.
TEST_F(FastestBlendPathTest, IsTheLastPathThisCpuRuns) {
  const BlendPath fastest = FastestBlendPath();
  EXPECT_TRUE(CpuRuns(fastest)) << BlendPathName(fastest);
  for (const BlendPath path : {BlendPath::kSse2, BlendPath::kAvx2}) {
    if (path > fastest) {
      EXPECT_FALSE(CpuRuns(path)) << BlendPathName(path);
    }
  }
}

// The values of the blend rule itself: full coverage sets, none leaves,
// 128 over the background halves the way, floored both up and down.
TEST_P(GlyphBlendTest, BlendsByTheRule) {
  std::vector<std::uint8_t> square(4 * 4, 0);
  square[0] = 255;
  square[1] = 128;
  square[2] = 1;
  square[3] = 254;
  square[2 * 4 + 3] = 128;
  const GlyphRuns runs = MakeGlyphRuns(square, 4);
  Raster raster(6, 4);
  raster.Fill(kBack);
  raster.FillRow(2, Rgb{255, 0, 7});
  raster.BlendRuns(1, 0, runs, kInk, GetParam());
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

// The fast paths against the byte-by-byte rule: random squares, colours and
// backgrounds, placed across the band's top and bottom edges, the canvas's
// left and right edges and its corners, partly or wholly outside.
TEST_P(GlyphBlendTest, GivesThePixelsOfTheByteByByteRule) {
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
    expected.BlendSquare(x, y, size, square, colour);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", size " +
                 std::to_string(size) + " at " + std::to_string(x) + ", " +
                 std::to_string(y));
    Raster raster(kWidth, kRows, kFirstRow);
    CopyPixels(before, raster);
    raster.BlendRuns(x, y, runs, colour, GetParam());
    ASSERT_TRUE(SameRaster(raster, expected));
  }
}

// Squares overlap and blend in order, like neighbouring glyphs of a line.
TEST_P(GlyphBlendTest, OverlappingSquaresBlendInOrder) {
  std::mt19937 random(99);
  std::vector<std::vector<std::uint8_t>> squares;
  std::vector<GlyphRuns> runs;
  for (int i = 0; i < 12; ++i) {
    squares.push_back(RandomSquare(random, 30));
    runs.push_back(MakeGlyphRuns(squares.back(), 30));
  }
  Raster expected(200, 40);
  expected.Fill(kBack);
  for (int i = 0; i < 12; ++i) {
    expected.BlendSquare(-5 + 17 * i, 3, 30,
                         squares[static_cast<std::size_t>(i)], kInk);
  }
  Raster raster(200, 40);
  raster.Fill(kBack);
  for (int i = 0; i < 12; ++i) {
    raster.BlendRuns(-5 + 17 * i, 3, runs[static_cast<std::size_t>(i)], kInk,
                     GetParam());
  }
  EXPECT_TRUE(SameRaster(raster, expected));
}

}  // namespace
}  // namespace picture
