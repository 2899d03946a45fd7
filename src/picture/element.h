#pragma once

#include <span>
#include <vector>

#include "picture/raster.h"
#include "picture/shapes.h"
#include "picture/style.h"
#include "picture/tile_clip.h"
#include "text/text.h"

namespace picture {

// What a node element is, for every layer that draws, covers, caches or
// checks one: the node disc around its centre, then the label's glyph
// squares on top of it, anchored at LabelAnchor(centre).

// Keeps a label's glyph squares as the lettering hands them over, to be
// drawn as part of an element.
class SquareList final : public text::GlyphSink {
 public:
  explicit SquareList(std::vector<text::GlyphSquare>& squares)
      : squares_(squares) {}
  void Blend(const text::GlyphSquare& square) override {
    squares_.push_back(square);
  }

 private:
  std::vector<text::GlyphSquare>& squares_;
};

// The node disc around (0, 0), made once: every element draws the same.
[[nodiscard]] const Mask& NodeDisc();
// The same disc by rows, for drawing parts of it.
[[nodiscard]] const DiscRows& NodeDiscRows();

// Pixels x0 <= x < x1, y0 <= y < y1.
struct Box {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
};

// Every pixel an element at `centre` with these label squares can touch.
[[nodiscard]] Box ElementBox(Pixel centre,
                             std::span<const text::GlyphSquare> label);

// Draws the element whole onto `target`: a Raster, or anything with its
// Paint and BlendGlyph, such as a StampRecorder.
template <typename Target>
void PaintElement(Pixel centre, Rgb disc_colour,
                  std::span<const text::GlyphSquare> label, Target& target) {
  target.Paint(NodeDisc(), centre.x, centre.y, disc_colour);
  const Pixel anchor = LabelAnchor(centre);
  for (const text::GlyphSquare& square : label) {
    target.BlendGlyph(anchor.x + square.x, anchor.y + square.y, square,
                      kTextColour);
  }
}

// Draws the element, leaving out the tiles `clip` hides when there is one.
// A glyph square is drawn whole or not at all: blending a whole square costs
// less than finding which of its tiles show.
void DrawElement(Pixel centre, Rgb disc_colour,
                 std::span<const text::GlyphSquare> label, const TileClip* clip,
                 Raster& raster);

}  // namespace picture
