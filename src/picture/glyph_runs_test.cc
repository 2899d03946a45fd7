#include "picture/glyph_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace picture {
namespace {

// Coverage in memory only: no test here touches a file.

// The coverage that `runs` stand for, with full coverage as 255.
std::vector<std::uint8_t> Rebuilt(const GlyphRuns& runs, int size) {
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(size * size));
  for (const GlyphRuns::Span& span : runs.spans) {
    for (int k = 0; k < span.count; ++k) {
      const std::uint16_t lane =
          span.solid
              ? 256
              : runs.lanes[span.lanes_at + 3 * static_cast<std::size_t>(k)];
      coverage[static_cast<std::size_t>(span.row * size + span.x0 + k)] =
          lane == 256 ? 255 : static_cast<std::uint8_t>(lane);
    }
  }
  return coverage;
}

// Rows around where the runs split a row or set a stretch apart: whichever
// way they cut it, they stand for the row's coverage exactly.
TEST(GlyphRunsTest, StandForTheCoverageOfEveryKindOfRow) {
  constexpr std::uint8_t F = 255;
  const struct {
    const char* what;
    std::vector<std::uint8_t> row;
    bool empty;
  } cases[] = {
      {"empty", std::vector<std::uint8_t>(40, 0), true},
      {"zeros trimmed at both ends",
       {0, 0, 7, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       false},
      {"a gap of seven zeros",
       {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       false},
      {"a gap of eight zeros",
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       false},
      {"a short solid stretch",
       {0, 9, F, F, F, F, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       false},
      {"31 full pixels",
       {0, 9, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F,
        F, F, F, F, F, F, F, F, F, F, F, F, F, 9, 0, 0, 0, 0, 0, 0},
       false},
      {"32 full pixels",
       {0, 9, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F,
        F, F, F, F, F, F, F, F, F, F, F, F, F, F, 9, 0, 0, 0, 0, 0},
       false},
      {"a whole solid row, to the last column",
       std::vector<std::uint8_t>(40, F), false},
      {"solid, then a gap, then partial coverage at the last column",
       {F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F,
        F, F, F, F, F, F, F, F, F, F, F, F, 0, 0, 0, 0, 0, 0, 0, 3},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.row.size(), 40u);
    // The row under test is row 1 of a 40 x 40 square, empty elsewhere.
    std::vector<std::uint8_t> square(40 * 40, 0);
    std::copy(c.row.begin(), c.row.end(), square.begin() + 40);
    const GlyphRuns runs = MakeGlyphRuns(square, 40);
    EXPECT_EQ(Rebuilt(runs, 40), square);
    EXPECT_EQ(runs.spans.empty(), c.empty);
  }
}

// Random squares of every kind of coverage: the runs must give back every
// byte of the square, in row order, full coverage in blended spans as 256,
// each span's lanes followed by zeros.
TEST(GlyphRunsTest, HoldEveryCoveredByteOfRandomSquares) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    const int size = 1 + static_cast<int>(random() % 70);
    std::vector<std::uint8_t> square(static_cast<std::size_t>(size * size));
    // Runs of one kind (empty, full, partial) of random lengths, as glyphs
    // have them.
    for (std::size_t i = 0; i < square.size();) {
      const auto kind = random() % 3;
      const std::size_t length = 1 + random() % 20;
      for (std::size_t k = 0; k < length && i < square.size(); ++k, ++i) {
        square[i] = kind == 0   ? 0
                    : kind == 1 ? 255
                                : static_cast<std::uint8_t>(1 + random() % 254);
      }
    }
    SCOPED_TRACE("trial " + std::to_string(trial));
    const GlyphRuns runs = MakeGlyphRuns(square, size);
    std::vector<std::uint8_t> rebuilt(square.size(), 0);
    int last_row = 0;
    for (const GlyphRuns::Span& span : runs.spans) {
      ASSERT_GE(span.row, last_row);
      last_row = span.row;
      ASSERT_GT(span.count, 0);
      ASSERT_LE(span.x0 + span.count, size);
      for (int k = 0; k < span.count; ++k) {
        std::uint8_t& out =
            rebuilt[static_cast<std::size_t>(span.row * size + span.x0 + k)];
        ASSERT_EQ(out, 0) << "covered twice";
        if (span.solid) {
          out = 255;
          continue;
        }
        const std::size_t at = span.lanes_at + 3 * static_cast<std::size_t>(k);
        const std::uint16_t weight = runs.lanes.at(at);
        ASSERT_EQ(runs.lanes.at(at + 1), weight);
        ASSERT_EQ(runs.lanes.at(at + 2), weight);
        ASSERT_NE(weight, 255);
        out = weight == 256 ? 255 : static_cast<std::uint8_t>(weight);
      }
    }
    ASSERT_EQ(rebuilt, square);
    // The box is the tightest around the covered bytes.
    int col0 = size, col1 = 0, row0 = size, row1 = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        if (square[static_cast<std::size_t>(y * size + x)] == 0) continue;
        col0 = std::min(col0, x);
        col1 = std::max(col1, x + 1);
        row0 = std::min(row0, y);
        row1 = std::max(row1, y + 1);
      }
    }
    if (col1 == 0) col0 = row0 = 0;
    EXPECT_EQ(runs.col0, col0);
    EXPECT_EQ(runs.col1, col1);
    EXPECT_EQ(runs.row0, row0);
    EXPECT_EQ(runs.row1, row1);
    // The reach holds each covered row from its first covered byte to its
    // last, and no row without coverage: spans start and end with coverage.
    std::vector<RowReach> reach;
    for (int y = 0; y < size; ++y) {
      const auto row = square.begin() + static_cast<std::ptrdiff_t>(y * size);
      const auto first =
          std::find_if(row, row + size, [](auto c) { return c; });
      if (first == row + size) continue;
      const auto last = std::find_if(std::make_reverse_iterator(row + size),
                                     std::make_reverse_iterator(first),
                                     [](auto c) { return c; });
      reach.push_back({y, static_cast<int>(first - row),
                       static_cast<int>(last.base() - row)});
    }
    ASSERT_EQ(runs.reach.size(), reach.size());
    for (std::size_t k = 0; k < reach.size(); ++k) {
      EXPECT_EQ(runs.reach[k].y, reach[k].y) << k;
      EXPECT_EQ(runs.reach[k].x0, reach[k].x0) << "row " << reach[k].y;
      EXPECT_EQ(runs.reach[k].x1, reach[k].x1) << "row " << reach[k].y;
    }
    for (const GlyphRuns::Span& span : runs.spans) {
      if (span.solid) continue;
      const std::size_t end = span.lanes_at + 3 * std::size_t{span.count};
      ASSERT_LE(end + GlyphRuns::kLanesPadding, runs.lanes.size());
      for (std::size_t k = 0; k < GlyphRuns::kLanesPadding; ++k) {
        ASSERT_EQ(runs.lanes[end + k], 0) << "padding after a span";
      }
    }
  }
}

}  // namespace
}  // namespace picture
