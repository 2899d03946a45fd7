#include "picture/element.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picture {

const Mask& NodeDisc() {
  static const Mask disc = DiscMask(kDiscRadius);
  return disc;
}

const Glyph& NodeDiscSquare() {
  constexpr int kReach = kDiscReach;
  constexpr int kSide = 2 * kReach + 1;
  static const std::vector<std::uint8_t> coverage = [] {
    std::vector<std::uint8_t> square(std::size_t{kSide} * kSide, 0);
    const auto at = [&](int x, int y) -> std::uint8_t& {
      return square[static_cast<std::size_t>((y + kReach) * kSide + x +
                                             kReach)];
    };
    for (const Mask::Run& run : NodeDisc().runs) {
      for (int x = run.x0; x < run.x1; ++x) at(x, run.y) = kSolid;
    }
    for (const Mask::Edge& edge : NodeDisc().edges) {
      at(edge.x, edge.y) = edge.weight;
    }
    return square;
  }();
  static const GlyphRuns runs = MakeGlyphRuns(coverage, kSide);
  static const Glyph disc{.x = -kReach,
                          .y = -kReach,
                          .size = kSide,
                          .coverage = coverage,
                          .runs = &runs};
  return disc;
}

}  // namespace picture
