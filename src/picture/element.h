#pragma once

#include <span>

#include "picture/glyph_runs.h"
#include "picture/raster.h"
#include "picture/shapes.h"
#include "picture/style.h"

namespace picture {

// What a node element is, for every layer that draws, covers or caches
// one: the node disc around its centre, then the label's glyph
// squares on top of it, anchored at LabelAnchor(centre).

// The node disc around (0, 0), made once: every element draws the same.
[[nodiscard]] const Mask& NodeDisc();
// Draws the element whole onto `target`: a Raster, or anything with its
// Paint and BlendGlyph, such as a StampRecorder.
template <typename Target>
void PaintElement(Pixel centre, Rgb disc_colour, std::span<const Glyph> label,
                  Target& target) {
  target.Paint(NodeDisc(), centre.x, centre.y, disc_colour);
  const Pixel anchor = LabelAnchor(centre);
  for (const Glyph& square : label) {
    target.BlendGlyph(anchor.x + square.x, anchor.y + square.y, square,
                      kTextColour);
  }
}

}  // namespace picture
