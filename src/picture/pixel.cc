#include "picture/pixel.h"

#include <bit>

namespace picture {

static_assert(std::endian::native == std::endian::little,
              "a word's lowest byte comes first in memory");

// Six word stores: no load waits on a store before it.
RepeatedColour::RepeatedColour(Rgb colour) {
  const std::uint64_t pixel = std::uint64_t{colour.r} |
                              std::uint64_t{colour.g} << 8 |
                              std::uint64_t{colour.b} << 16;
  const std::uint64_t first = pixel | pixel << 24 | pixel << 48;
  // Words 0, 1 and 2 start with channels 0, 2 and 1.
  const std::uint64_t words[3] = {first, first >> 16 | first << 32,
                                  first >> 8 | first << 40};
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
