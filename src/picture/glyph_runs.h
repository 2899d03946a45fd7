#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace picture {

// Pixels x0 <= x < x1 of row y that a shape may touch, from its origin.
struct RowReach {
  int y = 0;
  int x0 = 0;
  int x1 = 0;
};

// Canvas pixels x0 <= x < x1 of rows y0 <= y < y1; empty if either range is.
struct Box {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
};

// A glyph square's coverage as runs along its rows, made once per rendered
// glyph so that every blend of it visits only the pixels it changes instead
// of every byte of the square (a label square is three quarters zeros).
// Solid runs are kept apart, since they set pixels without blending.
struct GlyphRuns {
  // Square columns x0 <= x < x0 + count of square row `row`.
  struct Span {
    std::uint16_t row = 0;
    std::uint16_t x0 = 0;
    std::uint16_t count = 0;
    // Solid spans have coverage 255 throughout.
    bool solid = false;
    // Blended spans: their weights start at lanes[lanes_at]. Short stretches
    // without coverage (weight 0) or with full coverage (weight 256) stay in
    // a blended span, as a vector blend over them costs less than splitting
    // it. No weight is 255.
    std::uint32_t lanes_at = 0;
  };
  // In row order.
  std::vector<Span> spans;
  // The box around the spans: square columns col0 <= x < col1 and rows
  // row0 <= y < row1; all zero without spans.
  int col0 = 0;
  int col1 = 0;
  int row0 = 0;
  int row1 = 0;
  // The blended spans' coverage, one after another, as a vector blend of
  // 3-byte pixels takes it: each pixel's once per channel, as 16-bit weights
  // with full coverage as 256 (moving a channel all the way to the colour,
  // as full coverage must). kLanesPadding zeros follow every span's lanes,
  // so a vector blend may run past a span's end without care.
  std::vector<std::uint16_t> lanes;
  // The pixels a blend of the runs touches, from the square's corner, row by
  // row in order: each row from its first span's first column to its last
  // span's end, the gaps between spans counted in.
  std::vector<RowReach> reach;
  // The order in which a GlyphRunsCache first met the square, from 1; 0
  // for runs made outside one. Tables keyed by it find the same slots in
  // every run of the program, where the runs' addresses do not: keyed by
  // address, the culler's verdicts made whole runs vary by up to 1 % from
  // one run to the next (callgrind, ring-500, 2 625 M to 2 675 M).
  std::uint32_t serial = 0;

  static constexpr std::size_t kLanesPadding = 16;
};

// The runs of a size x size square of coverage (row-major).
// REQUIRES: coverage.size() >= size * size, 0 <= size <= 65535.
[[nodiscard]] GlyphRuns MakeGlyphRuns(std::span<const std::uint8_t> coverage,
                                      int size);

// A glyph square as the picture draws it: size x size coverage bytes
// (row-major, 0 = none, 255 = full) with its top-left corner at text-local
// (x, y), and the runs made from that coverage.
struct Glyph {
  int x = 0;
  int y = 0;
  int size = 0;
  std::span<const std::uint8_t> coverage;
  const GlyphRuns* runs = nullptr;
};

// The pixels `square` may touch with its top-left corner at (x, y): the
// whole square, for whatever takes a square as a box.
[[nodiscard]] inline Box SquareBox(int x, int y, const Glyph& square) {
  return {x, y, x + square.size, y + square.size};
}

// Makes the runs of each coverage once: a lettering hands out the same
// coverage (same bytes, same address) for the same glyph at the same size,
// and a report of thousands of lines places a few dozen glyphs over and over.
class GlyphRunsCache {
 public:
  // REQUIRES: the coverage stays where it is, unchanged, as long as the
  // cache and the runs it gives are used.
  [[nodiscard]] const GlyphRuns& RunsOf(std::span<const std::uint8_t> coverage,
                                        int size);

 private:
  std::unordered_map<const std::uint8_t*, std::unique_ptr<GlyphRuns>> runs_;
};

}  // namespace picture
