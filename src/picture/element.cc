/*
 * Builds the disc glyph from function-local statics, initialised on the first call in the order
 * coverage, runs, glyph, as each needs the one before.
 */
#include "picture/element.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picture {

const Glyph& NodeDiscSquare() {
  constexpr int kSide = 2 * kDiscReach + 1;
  static const std::vector<std::uint8_t> coverage = DiscCoverage(kDiscRadius);
  // MakeGlyphRuns steps through the coverage in rows of kSide, so a side unlike DiscCoverage's
  // would misplace rows or read past the end.
  static_assert(kDiscReach == kDiscRadius + 1, "DiscCoverage's square");
  static const GlyphRuns runs = MakeGlyphRuns(coverage, kSide);
  static const Glyph disc{.x = -kDiscReach,
                          .y = -kDiscReach,
                          .size = kSide,
                          .coverage = coverage,
                          .runs = &runs};
  return disc;
}

}  // namespace picture
