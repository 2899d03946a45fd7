#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace text {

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
    // Blended spans: their coverage starts at weights[weights_at]. Any byte
    // may be 0 or 255 there: short gaps are blended along rather than
    // splitting a span, since a vector blend of them costs less.
    std::uint32_t weights_at = 0;
  };
  // In row order.
  std::vector<Span> spans;
  // The coverage of the blended spans one after another, followed by
  // kWeightsPadding zero bytes so that vector loads past a span's end stay
  // inside.
  std::vector<std::uint8_t> weights;

  static constexpr std::size_t kWeightsPadding = 32;
};

// The runs of a size x size square of coverage (row-major).
// REQUIRES: coverage.size() >= size * size, 0 <= size <= 65535.
[[nodiscard]] GlyphRuns MakeGlyphRuns(std::span<const std::uint8_t> coverage,
                                      int size);

}  // namespace text
