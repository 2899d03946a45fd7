/*
 * Blends a glyph square at its place relative to the sink's anchor, from its runs if it has them,
 * else from its coverage bytes.
 */
#include "picture/surface.h"

namespace picture {

void RasterSink::Blend(const text::GlyphSquare& square) {
  if (square.runs != nullptr) {
    raster_.BlendSquare(anchor_.x + square.x, anchor_.y + square.y,
                        *square.runs, colour_, path_);
    return;
  }
  raster_.BlendSquare(anchor_.x + square.x, anchor_.y + square.y, square.size,
                      square.coverage, colour_);
}

}  // namespace picture
