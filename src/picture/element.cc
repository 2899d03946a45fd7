/*
 * Builds the node disc once, on first use, as a coverage square, then derives from that square the
 * solid runs that Culler covers.
 */
#include "picture/element.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picture {

const Glyph& NodeDiscSquare() {
  constexpr int kSide = 2 * kDiscReach + 1;
  static const std::vector<std::uint8_t> coverage = DiscCoverage(kDiscRadius);
  static_assert(kDiscReach == kDiscRadius + 1, "DiscCoverage's square");
  static const GlyphRuns runs = MakeGlyphRuns(coverage, kSide);
  // The glyph keeps the address of runs, so runs must be static too and initialised before it.
  static const Glyph disc{.x = -kDiscReach,
                          .y = -kDiscReach,
                          .size = kSide,
                          .coverage = coverage,
                          .runs = &runs};
  return disc;
}

const std::vector<SolidRun>& NodeDiscRuns() {
  static const std::vector<SolidRun> runs = [] {
    const Glyph& disc = NodeDiscSquare();
    std::vector<SolidRun> solid;
    for (int y = 0; y < disc.size; ++y) {
      for (int x = 0; x < disc.size; ++x) {
        // Rim pixels let what is under them show through; counting one would hide links that still
        // show.
        if (disc.coverage[static_cast<std::size_t>(y * disc.size + x)] ==
            kSolid) {
          AddSolidPixel(solid, x + disc.x, y + disc.y);
        }
      }
    }
    return solid;
  }();
  return runs;
}

}  // namespace picture
