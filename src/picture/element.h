#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "picture/blitter.h"
#include "picture/covered_spans.h"
#include "picture/glyph_runs.h"
#include "picture/raster.h"
#include "picture/shapes.h"
#include "picture/style.h"

namespace picture {

// What a node element is, for every layer that draws, covers or caches
// one: the node disc around its centre, then the label's glyph
// squares on top of it, anchored at LabelAnchor(centre).

// The node disc as a square of coverage with its runs, its corner at (x, y)
// from the centre, made once: every element draws the same, through the
// glyph blends, which blend its rim a block of pixels at a time (callgrind,
// whole runs, against pixel by pixel: bignodes-200000 9.20 G -> 8.01 G
// instructions, random-1000-3-40 182 M -> 176 M).
[[nodiscard]] const Glyph& NodeDiscSquare();
// Draws the element onto `target`: a Blitter, or anything with its
// BlendGlyph, such as a StampRecorder. A target that takes a verdict
// (covered_spans.h) is handed each square's part of `covered` and leaves
// out the spans it marks; others draw them, which later shapes paint over.
template <typename Target>
void PaintElement(Pixel centre, Rgb disc_colour, std::span<const Glyph> label,
                  Target& target, CoveredSpans::Words covered = {}) {
  std::size_t at = 0;
  const auto blend = [&](int x, int y, const Glyph& square, Rgb colour) {
    if constexpr (requires {
                    target.BlendGlyph(x, y, square, colour, covered.data());
                  }) {
      target.BlendGlyph(x, y, square, colour,
                        covered.empty() ? nullptr : covered.data() + at);
      if (!covered.empty()) at += CoveredSpans::SquareWords(*square.runs);
    } else {
      target.BlendGlyph(x, y, square, colour);
    }
  };
  const Glyph& disc = NodeDiscSquare();
  blend(centre.x + disc.x, centre.y + disc.y, disc, disc_colour);
  const Pixel anchor = LabelAnchor(centre);
  for (const Glyph& square : label) {
    blend(anchor.x + square.x, anchor.y + square.y, square, kTextColour);
  }
}
inline void PaintElement(Pixel centre, Rgb disc_colour,
                         std::span<const Glyph> label, Raster& raster,
                         CoveredSpans::Words covered = {}) {
  Blitter blitter(raster);
  PaintElement(centre, disc_colour, label, blitter, covered);
}

}  // namespace picture
