#include "picture/cover_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "picture/glyph_runs.h"
#include "picture/shapes.h"
#include "picture/test_support.h"

namespace picture {
namespace {

constexpr int kWidth = 120;
constexpr int kRows = 100;  // not a whole number of tiles

// The same covered pixels, one flag each: what the tiles must agree with.
class PixelCover {
 public:
  PixelCover(int width = kWidth, int rows = kRows)
      : width_(width), rows_(rows), covered_(width * rows) {}
  void Run(int y, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
      if (x >= 0 && x < width_ && y >= 0 && y < rows_) {
        covered_[static_cast<std::size_t>(y * width_ + x)] = true;
      }
    }
  }
  [[nodiscard]] bool Covered(int x, int y) const {
    return x < 0 || x >= width_ || y < 0 || y >= rows_ ||
           covered_[static_cast<std::size_t>(y * width_ + x)];
  }
  // Whether every pixel of `mask` (runs and edges) at (dx, dy) is covered.
  [[nodiscard]] bool CoversMask(const Mask& mask, int dx, int dy) const {
    for (const Mask::Run& run : mask.runs) {
      for (int x = run.x0; x < run.x1; ++x) {
        if (!Covered(x + dx, run.y + dy)) return false;
      }
    }
    for (const Mask::Edge& edge : mask.edges) {
      if (!Covered(edge.x + dx, edge.y + dy)) return false;
    }
    return true;
  }

 private:
  int width_;
  int rows_;
  std::vector<bool> covered_;
};

// Whether `cover` finds the stroke hidden, expecting every pixel it draws
// covered when it does.
bool CheckHidden(const CoverMap& cover, const PixelCover& reference, Pixel a,
                 Pixel b, int width) {
  if (!cover.HidesStroke(a, b, width)) return false;
  Mask stroke;
  testing::LineMaskPixelByPixel(a, b, width, stroke);
  EXPECT_TRUE(reference.CoversMask(stroke, 0, 0))
      << a.x << ", " << a.y << " - " << b.x << ", " << b.y << " width "
      << width;
  return true;
}

// Covers pixels with random solid strokes, then asks about random strokes
// a stroke found hidden must have every pixel it draws covered,
// and one lying inside a covered block must be found hidden.
TEST(CoverMapTest, HiddenShapesHaveEveryPixelCovered) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(-10, kWidth + 10);
  int hidden_strokes = 0;
  for (int round = 0; round < 40; ++round) {
    CoverMap cover(kWidth, kRows);
    PixelCover reference;
    std::vector<Mask::Run> runs;
    for (int k = 0; k < 10 + round * 4; ++k) {
      StrokeSolidRuns({coordinate(random), coordinate(random)},
                      {coordinate(random), coordinate(random)}, 5 + k % 20,
                      runs);
      for (const Mask::Run& run : runs) {
        cover.CoverRun(run.y, run.x0, run.x1);
        reference.Run(run.y, run.x0, run.x1);
      }
    }
    for (int k = 0; k < 200; ++k) {
      const Pixel a{coordinate(random), coordinate(random)};
      const Pixel b{coordinate(random) / 4 + a.x, coordinate(random) / 4 + a.y};
      hidden_strokes += CheckHidden(cover, reference, a, b, 4 + k % 2);
    }
  }
  // The answers above were not all "not hidden".
  EXPECT_GT(hidden_strokes, 100);

  // Shapes along the edges of a covered block, where a tile more or less
  // decides.
  CoverMap block(kWidth, kRows);
  PixelCover block_reference;
  for (int y = 0; y < 64; ++y) {
    block.CoverRun(y, 0, 64);
    block_reference.Run(y, 0, 64);
  }
  int hidden_near_edges = 0;
  for (int along = 8; along < 72; ++along) {
    for (int width = 4; width <= 5; ++width) {
      for (const auto& [a, b] :
           {std::pair{Pixel{8, along}, Pixel{40, along}},
            std::pair{Pixel{along, 8}, Pixel{along, 40}},
            std::pair{Pixel{8, along}, Pixel{40, along + 3}},
            std::pair{Pixel{along, 8}, Pixel{along - 3, 40}}}) {
        hidden_near_edges += CheckHidden(block, block_reference, a, b, width);
      }
    }
  }
  EXPECT_GT(hidden_near_edges, 100);
  EXPECT_TRUE(block.HidesStroke({10, 10}, {50, 50}, 5));
  EXPECT_FALSE(block.HidesStroke({10, 10}, {70, 50}, 5));
}

// Covers a disc of radius 40 around (60, 50) in both, its left rim ragged.
void CoverRaggedDisc(std::mt19937& random, CoverMap& cover,
                     PixelCover& reference) {
  for (int y = 10; y < 90; ++y) {
    const int dy = y - 50;
    const auto half = static_cast<int>(std::sqrt(40.0 * 40 - dy * dy));
    const int x0 = 60 - half + static_cast<int>(random() % 3);
    cover.CoverRun(y, x0, 60 + half);
    reference.Run(y, x0, 60 + half);
  }
}

// A row's stretch is covered exactly when each of its pixels is covered or
// outside: stretches within one tile and across many, at every phase, over
// a ragged disc of covered pixels, across the raster's edges and off it.
TEST(CoverMapTest, RowsAreCoveredExactlyWhenEveryPixelIs) {
  std::mt19937 random(3);
  CoverMap cover(kWidth, kRows);
  PixelCover reference;
  CoverRaggedDisc(random, cover, reference);
  std::uniform_int_distribution<int> row(-5, kRows + 5);
  std::uniform_int_distribution<int> column(-20, kWidth + 20);
  std::uniform_int_distribution<int> length(0, 90);
  int answers[2] = {0, 0};
  for (int k = 0; k < 20000; ++k) {
    const int y = row(random);
    const int x0 = column(random);
    // Every other stretch is short, within a tile or two.
    const int x1 = x0 + (k % 2 == 0 ? length(random) % 10 : length(random));
    bool covered = true;
    for (int x = x0; x <= x1; ++x) covered = covered && reference.Covered(x, y);
    ASSERT_EQ(cover.CoversRow(y, x0, x1), covered)
        << "row " << y << ", " << x0 << " to " << x1;
    ++answers[covered ? 1 : 0];
  }
  // Both answers came up often.
  EXPECT_GT(answers[0], 2000);
  EXPECT_GT(answers[1], 2000);
}

// Random squares of coverage (zeros, partial and full values, rows
// without any), made into runs as the picture makes them.
struct Squares {
  std::vector<std::vector<std::uint8_t>> coverage;
  std::vector<GlyphRuns> runs;
};
Squares RandomSquares(std::mt19937& random) {
  Squares squares;
  for (int k = 0; k < 24; ++k) {
    const int size = 1 + static_cast<int>(random() % 70);
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(size * size));
    for (std::uint8_t& value : coverage) {
      const unsigned pick = random() % 8;
      value = pick < 3   ? 0
              : pick < 6 ? 255
                         : static_cast<std::uint8_t>(random());
    }
    squares.coverage.push_back(std::move(coverage));
  }
  for (std::size_t k = 0; k < squares.coverage.size(); ++k) {
    const int size = static_cast<int>(std::sqrt(squares.coverage[k].size()));
    squares.runs.push_back(MakeGlyphRuns(squares.coverage[k], size));
  }
  return squares;
}

// A square's span is marked covered exactly when every pixel it changes
// (coverage above 0) is covered or outside, and a square's full pixels
// cover what they set: squares at every phase of a tile, over a ragged
// disc of covered pixels, over the raster's edges and off it, so that
// whole tiles, part tiles and single pixels each decide some.
TEST(CoverMapTest, SpansAreMarkedExactlyWhenEveryPixelTheyChangeIsCovered) {
  std::mt19937 random(5);
  const Squares squares = RandomSquares(random);
  CoverMap cover(kWidth, kRows);
  PixelCover reference;
  CoverRaggedDisc(random, cover, reference);
  std::uniform_int_distribution<int> place(-40, kWidth + 10);
  int answers[2] = {0, 0};
  for (int k = 0; k < 3000; ++k) {
    const std::size_t which = random() % squares.runs.size();
    const GlyphRuns& runs = squares.runs[which];
    const std::vector<std::uint8_t>& coverage = squares.coverage[which];
    const int size = static_cast<int>(std::sqrt(coverage.size()));
    const Pixel corner{place(random), place(random)};
    const SquareTiles tiles = SquareTilesOf(runs, corner.x & 7, corner.y & 7);
    std::vector<std::uint64_t> words((runs.spans.size() + 63) / 64);
    const std::size_t marked = cover.MarkCovered(corner, tiles, words.data());
    std::size_t expected_marked = 0;
    for (std::size_t s = 0; s < runs.spans.size(); ++s) {
      const GlyphRuns::Span& span = runs.spans[s];
      bool covered = true;
      for (int x = span.x0; x < span.x0 + span.count; ++x) {
        covered =
            covered &&
            (coverage[static_cast<std::size_t>(span.row * size + x)] == 0 ||
             reference.Covered(corner.x + x, corner.y + span.row));
      }
      ASSERT_EQ((words[s / 64] >> (s % 64) & 1) != 0, covered)
          << "square " << k << " span " << s << " at " << corner.x << ", "
          << corner.y;
      expected_marked += covered ? 1 : 0;
      ++answers[covered ? 1 : 0];
    }
    ASSERT_EQ(marked, expected_marked);
    // Every fourth square's full pixels join the cover.
    if (k % 4 != 0) continue;
    bool adds = false;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        if (coverage[static_cast<std::size_t>(y * size + x)] != 255) continue;
        adds = adds || !reference.Covered(corner.x + x, corner.y + y);
        reference.Run(corner.y + y, corner.x + x, corner.x + x + 1);
      }
    }
    ASSERT_EQ(cover.CoverFull(corner, tiles), adds) << "square " << k;
  }
  // Both answers came up often.
  EXPECT_GT(answers[0], 3000);
  EXPECT_GT(answers[1], 3000);
}

// Bands of tile rows only skip work: a map that asks every tile row gives
// the same answers, and a stroke either finds hidden has every pixel it
// draws covered. Each cover is a disc with a ragged rim, whose rows come in
// a random order so that a band's lower half fills before its upper one as
// often as after, and random strokes over it; the maps are asked while the
// cover grows. The maps are not a whole number of tiles, nor their tile
// rows a power of two, and the strokes reach from single tile rows to the
// whole raster and beyond its edges.
TEST(CoverMapTest, SkippingFullBandsGivesTheSameAnswers) {
  struct Case {
    int width;
    int rows;
    int radius;
    int strokes;  // random solid strokes over the disc
  };
  const Case cases[] = {
      {700, 650, 280, 0},
      {700, 650, 330, 30},
      {333, 141, 90, 60},
      {96, 900, 45, 200},
  };
  int answers[2] = {0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.rows);
    CoverMap with_bands(c.width, c.rows);
    CoverMap tile_by_tile(c.width, c.rows, /*skip_bands=*/false);
    PixelCover reference(c.width, c.rows);
    std::mt19937 random(11);
    std::vector<Mask::Run> cover_runs;
    std::vector<Mask::Run> runs;
    const int cx = c.width / 2;
    const int cy = c.rows / 2;
    for (int y = 0; y < c.rows; ++y) {
      const int dy = y - cy;
      if (dy * dy >= c.radius * c.radius) continue;
      const auto half =
          static_cast<int>(std::sqrt(1.0 * c.radius * c.radius - dy * dy));
      cover_runs.push_back(
          {y, cx - half + static_cast<int>(random() % 5), cx + half});
    }
    std::uniform_int_distribution<int> x_of(-20, c.width + 20);
    std::uniform_int_distribution<int> y_of(-20, c.rows + 20);
    for (int k = 0; k < c.strokes; ++k) {
      StrokeSolidRuns({x_of(random), y_of(random)},
                      {x_of(random), y_of(random)}, 5 + k % 20, runs);
      cover_runs.insert(cover_runs.end(), runs.begin(), runs.end());
    }
    std::shuffle(cover_runs.begin(), cover_runs.end(), random);
    std::uniform_int_distribution<int> offset(-30, 30);
    std::size_t covered = 0;
    for (int stage = 1; stage <= 4; ++stage) {
      for (; covered < cover_runs.size() * stage / 4; ++covered) {
        const Mask::Run& run = cover_runs[covered];
        with_bands.CoverRun(run.y, run.x0, run.x1);
        tile_by_tile.CoverRun(run.y, run.x0, run.x1);
        reference.Run(run.y, run.x0, run.x1);
      }
      for (int k = 0; k < 1500; ++k) {
        const Pixel a{x_of(random), y_of(random)};
        // Every third stroke is short.
        const Pixel b = k % 3 == 0
                            ? Pixel{a.x + offset(random), a.y + offset(random)}
                            : Pixel{x_of(random), y_of(random)};
        const int width = 4 + k % 2;
        const bool answer = CheckHidden(with_bands, reference, a, b, width);
        ASSERT_EQ(answer, tile_by_tile.HidesStroke(a, b, width))
            << "stage " << stage << ": " << a.x << ", " << a.y << " - " << b.x
            << ", " << b.y << " width " << width;
        ++answers[answer ? 1 : 0];
      }
    }
  }
  // Both answers came up often.
  EXPECT_GT(answers[0], 2000);
  EXPECT_GT(answers[1], 2000);
}

}  // namespace
}  // namespace picture
