#include "picture/pixel.h"

namespace picture {

// Six word stores: no load waits on a store before it.
RepeatedColour::RepeatedColour(Rgb colour) {
  const std::array<std::uint64_t, 3> words = Words(colour);
  for (std::size_t i = 0; i < 6; ++i) {
    std::memcpy(bytes + 8 * i, &words[i % 3], 8);
  }
}

SolidFill::SolidFill(Rgb colour) : colour_(colour) {}

Rgb Blend(Rgb under, Rgb over, Weight weight) {
  std::uint8_t pixel[3] = {under.r, under.g, under.b};
  PutWeighted(pixel, over, weight);
  return Rgb{pixel[0], pixel[1], pixel[2]};
}

}  // namespace picture
