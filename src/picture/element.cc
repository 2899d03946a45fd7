#include "picture/element.h"

#include <algorithm>

namespace picture {

const Mask& NodeDisc() {
  static const Mask disc = DiscMask(kDiscRadius);
  return disc;
}

const DiscRows& NodeDiscRows() {
  static const DiscRows rows(kDiscRadius);
  return rows;
}

Box ElementBox(Pixel centre, std::span<const text::GlyphSquare> label) {
  const int reach = NodeDiscRows().reach();
  Box box{centre.x - reach, centre.y - reach, centre.x + reach + 1,
          centre.y + reach + 1};
  const Pixel anchor = LabelAnchor(centre);
  for (const text::GlyphSquare& square : label) {
    box.x0 = std::min(box.x0, anchor.x + square.x);
    box.y0 = std::min(box.y0, anchor.y + square.y);
    box.x1 = std::max(box.x1, anchor.x + square.x + square.size);
    box.y1 = std::max(box.y1, anchor.y + square.y + square.size);
  }
  return box;
}

void DrawElement(Pixel centre, Rgb disc_colour,
                 std::span<const text::GlyphSquare> label, const TileClip* clip,
                 Raster& raster) {
  if (clip == nullptr) {
    PaintElement(centre, disc_colour, label, raster);
    return;
  }
  NodeDiscRows().Paint(centre, disc_colour, *clip, raster);
  const Pixel anchor = LabelAnchor(centre);
  for (const text::GlyphSquare& square : label) {
    const int x = anchor.x + square.x;
    const int y = anchor.y + square.y;
    if (!clip->HidesAll(std::max(x, 0), std::max(y, 0), x + square.size,
                        y + square.size)) {
      raster.BlendGlyph(x, y, square, kTextColour);
    }
  }
}

}  // namespace picture
