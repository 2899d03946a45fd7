#include "picture/surface.h"

namespace picture {

void RasterSink::Blend(const text::GlyphSquare& square) {
  raster_.BlendSquare(anchor_.x + square.x, anchor_.y + square.y, square.size,
                      square.coverage, colour_);
}

}  // namespace picture
