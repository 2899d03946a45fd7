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

// Other processors take the portable path.
bool CpuRuns(BlendPath path) {
  switch (path) {
    case BlendPath::kPortable:
      return true;
#if defined(__SSE2__)
    case BlendPath::kSse2:
      return true;
    case BlendPath::kAvx2:
      return __builtin_cpu_supports("avx2") != 0;
#else
    case BlendPath::kSse2:
    case BlendPath::kAvx2:
      return false;
#endif
  }
  return false;
}

BlendPath FastestBlendPath() {
  static const BlendPath fastest = CpuRuns(BlendPath::kAvx2) ? BlendPath::kAvx2
                                   : CpuRuns(BlendPath::kSse2)
                                       ? BlendPath::kSse2
                                       : BlendPath::kPortable;
  return fastest;
}

const char* BlendPathName(BlendPath path) {
  switch (path) {
    case BlendPath::kPortable:
      return "portable";
    case BlendPath::kSse2:
      return "sse2";
    case BlendPath::kAvx2:
      return "avx2";
  }
  return "unknown";
}

}  // namespace picture
