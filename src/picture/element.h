#pragma once

#include <span>
#include <vector>

#include "picture/blitter.h"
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
// The disc's solid pixels, from its centre: what it surely covers.
[[nodiscard]] const std::vector<SolidRun>& NodeDiscRuns();
// Draws the element whole onto `target`: a Blitter, or anything with its
// BlendGlyph, such as a StampRecorder.
template <typename Target>
void PaintElement(Pixel centre, Rgb disc_colour, std::span<const Glyph> label,
                  Target& target) {
  const Glyph& disc = NodeDiscSquare();
  target.BlendGlyph(centre.x + disc.x, centre.y + disc.y, disc, disc_colour);
  const Pixel anchor = LabelAnchor(centre);
  for (const Glyph& square : label) {
    target.BlendGlyph(anchor.x + square.x, anchor.y + square.y, square,
                      kTextColour);
  }
}
inline void PaintElement(Pixel centre, Rgb disc_colour,
                         std::span<const Glyph> label, Raster& raster) {
  Blitter blitter(raster);
  PaintElement(centre, disc_colour, label, blitter);
}

}  // namespace picture
