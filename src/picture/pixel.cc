#include "picture/pixel.h"

namespace picture {

SolidFill::SolidFill(Rgb colour) {
  for (int i = 0; i < kBlockPixels; ++i) SetPixel(block_ + 3 * i, colour);
}

Rgb Blend(Rgb under, Rgb over, Weight weight) {
  if (weight == kSolid) return over;
  std::uint8_t pixel[3] = {under.r, under.g, under.b};
  BlendPixel(pixel, over, weight);
  return Rgb{pixel[0], pixel[1], pixel[2]};
}

}  // namespace picture
