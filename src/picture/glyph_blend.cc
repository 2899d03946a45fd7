#include "picture/glyph_blend.h"

#include <immintrin.h>

#include <algorithm>
#include <array>

namespace picture {
namespace {

// A vector blend takes pixel bytes in blocks of 16, one 16-bit lane per
// byte. Block k of a span starts at byte 16k, which is channel k % 3 (its
// phase) of pixel (16k) / 3; lane j then holds channel (phase + j) % 3 of
// pixel (phase + j) / 3 counted from there. Blocks cycle through the three
// phases, and their first pixels lie 5, 5 and 6 pixels apart.
constexpr int kBlockBytes = 16;
constexpr int kPhases = 3;
constexpr std::array<int, kPhases> kPixelsToNextBlock = {5, 5, 6};

// Per phase, the byte shuffle that spreads a block's weights over its lanes:
// lane j gets weight (phase + j) / 3 in its low byte and zero (0x80) above.
// The first 16 bytes fill lanes 0 to 7, the next 16 lanes 8 to 15.
using Shuffle = std::array<std::uint8_t, 2 * kBlockBytes>;
constexpr std::array<Shuffle, kPhases> MakeShuffles() {
  std::array<Shuffle, kPhases> shuffles{};
  for (int phase = 0; phase < kPhases; ++phase) {
    for (int lane = 0; lane < kBlockBytes; ++lane) {
      shuffles[phase][2 * lane] = static_cast<std::uint8_t>((phase + lane) / 3);
      shuffles[phase][2 * lane + 1] = 0x80;
    }
  }
  return shuffles;
}
alignas(32) constexpr std::array<Shuffle, kPhases> kShuffles = MakeShuffles();

alignas(32) constexpr std::array<std::int16_t, kBlockBytes> kLaneIndex = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Per phase, the colour's channel for each lane.
using ColourLanes = std::array<std::int16_t, kBlockBytes>;
std::array<ColourLanes, kPhases> MakeColourLanes(Rgb colour) {
  const std::array<std::int16_t, 3> channels = {colour.r, colour.g, colour.b};
  std::array<ColourLanes, kPhases> lanes{};
  for (std::size_t phase = 0; phase < kPhases; ++phase) {
    for (std::size_t lane = 0; lane < kBlockBytes; ++lane) {
      lanes[phase][lane] = channels[(phase + lane) % 3];
    }
  }
  return lanes;
}

template <typename Vector>
const Vector* AsVector(const void* at) {
  return static_cast<const Vector*>(at);
}
template <typename Vector>
Vector* AsVector(void* at) {
  return static_cast<Vector*>(at);
}

// One pixel at a time.
class PortableBlend {
 public:
  explicit PortableBlend(Rgb colour) : colour_(colour) {}
  void operator()(std::uint8_t* out, const std::uint8_t* weights,
                  int count) const {
    for (int i = 0; i < count; ++i, out += 3) {
      if (weights[i] == kSolid) {
        out[0] = colour_.r;
        out[1] = colour_.g;
        out[2] = colour_.b;
      } else if (weights[i] != 0) {
        BlendPixel(out, colour_, weights[i]);
      }
    }
  }

 private:
  Rgb colour_;
};

// The blend rule on 16-bit lanes: D + sign(S - D) * (|S - D| * w >> 8),
// which is the rounding towards zero of (S - D) * w / 256. Weight 255 is
// taken as 256, which moves D all the way to S.
[[gnu::target("ssse3")]] inline __m128i BlendLanes(__m128i d, __m128i s,
                                                   __m128i w) {
  w = _mm_sub_epi16(w, _mm_cmpeq_epi16(w, _mm_set1_epi16(kSolid)));
  const __m128i diff = _mm_sub_epi16(s, d);
  const __m128i step =
      _mm_srli_epi16(_mm_mullo_epi16(_mm_abs_epi16(diff), w), 8);
  return _mm_add_epi16(d, _mm_sign_epi16(step, diff));
}

[[gnu::target("avx2")]] inline __m256i BlendLanes(__m256i d, __m256i s,
                                                  __m256i w) {
  w = _mm256_sub_epi16(w, _mm256_cmpeq_epi16(w, _mm256_set1_epi16(kSolid)));
  const __m256i diff = _mm256_sub_epi16(s, d);
  const __m256i step =
      _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_abs_epi16(diff), w), 8);
  return _mm256_add_epi16(d, _mm256_sign_epi16(step, diff));
}

// Blocks of 16 bytes in two halves of eight lanes.
class Ssse3Blend {
 public:
  [[gnu::target("ssse3")]] explicit Ssse3Blend(Rgb colour) {
    const auto lanes = MakeColourLanes(colour);
    for (std::size_t phase = 0; phase < kPhases; ++phase) {
      colour_[phase][0] = _mm_loadu_si128(AsVector<__m128i>(&lanes[phase][0]));
      colour_[phase][1] = _mm_loadu_si128(AsVector<__m128i>(&lanes[phase][8]));
      shuffle_[phase][0] =
          _mm_load_si128(AsVector<__m128i>(&kShuffles[phase][0]));
      shuffle_[phase][1] =
          _mm_load_si128(AsVector<__m128i>(&kShuffles[phase][kBlockBytes]));
    }
  }

  [[gnu::target("ssse3")]] void operator()(std::uint8_t* out,
                                           const std::uint8_t* weights,
                                           int count) const {
    const int bytes = 3 * count;
    int at = 0;
    std::size_t phase = 0;
    for (; at + kBlockBytes <= bytes; at += kBlockBytes) {
      Block(out + at, weights, phase, nullptr);
      weights += kPixelsToNextBlock[phase];
      phase = phase + 1 == kPhases ? 0 : phase + 1;
    }
    if (at == bytes) return;
    const __m128i left = _mm_set1_epi16(static_cast<std::int16_t>(bytes - at));
    const __m128i keep[2] = {
        _mm_cmpgt_epi16(left,
                        _mm_load_si128(AsVector<__m128i>(&kLaneIndex[0]))),
        _mm_cmpgt_epi16(left,
                        _mm_load_si128(AsVector<__m128i>(&kLaneIndex[8])))};
    Block(out + at, weights, phase, keep);
  }

 private:
  // `keep`, if any, zeroes the weights of the lanes past the span's end.
  [[gnu::target("ssse3")]] void Block(std::uint8_t* out,
                                      const std::uint8_t* weights,
                                      std::size_t phase,
                                      const __m128i* keep) const {
    const __m128i w = _mm_loadu_si128(AsVector<__m128i>(weights));
    __m128i w_lo = _mm_shuffle_epi8(w, shuffle_[phase][0]);
    __m128i w_hi = _mm_shuffle_epi8(w, shuffle_[phase][1]);
    if (keep != nullptr) {
      w_lo = _mm_and_si128(w_lo, keep[0]);
      w_hi = _mm_and_si128(w_hi, keep[1]);
    }
    const __m128i d = _mm_loadu_si128(AsVector<__m128i>(out));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo =
        BlendLanes(_mm_unpacklo_epi8(d, zero), colour_[phase][0], w_lo);
    const __m128i hi =
        BlendLanes(_mm_unpackhi_epi8(d, zero), colour_[phase][1], w_hi);
    _mm_storeu_si128(AsVector<__m128i>(out), _mm_packus_epi16(lo, hi));
  }

  __m128i colour_[kPhases][2];
  __m128i shuffle_[kPhases][2];
};

// Blocks of 16 bytes in one vector of sixteen lanes.
class Avx2Blend {
 public:
  [[gnu::target("avx2")]] explicit Avx2Blend(Rgb colour) {
    const auto lanes = MakeColourLanes(colour);
    for (std::size_t phase = 0; phase < kPhases; ++phase) {
      colour_[phase] =
          _mm256_loadu_si256(AsVector<__m256i>(lanes[phase].data()));
      shuffle_[phase] =
          _mm256_load_si256(AsVector<__m256i>(kShuffles[phase].data()));
    }
  }

  [[gnu::target("avx2")]] void operator()(std::uint8_t* out,
                                          const std::uint8_t* weights,
                                          int count) const {
    const int bytes = 3 * count;
    int at = 0;
    std::size_t phase = 0;
    for (; at + kBlockBytes <= bytes; at += kBlockBytes) {
      Block(out + at, weights, phase, nullptr);
      weights += kPixelsToNextBlock[phase];
      phase = phase + 1 == kPhases ? 0 : phase + 1;
    }
    if (at == bytes) return;
    const __m256i keep = _mm256_cmpgt_epi16(
        _mm256_set1_epi16(static_cast<std::int16_t>(bytes - at)),
        _mm256_load_si256(AsVector<__m256i>(kLaneIndex.data())));
    Block(out + at, weights, phase, &keep);
  }

 private:
  [[gnu::target("avx2")]] void Block(std::uint8_t* out,
                                     const std::uint8_t* weights,
                                     std::size_t phase,
                                     const __m256i* keep) const {
    const __m256i w = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(AsVector<__m128i>(weights)));
    __m256i lanes = _mm256_shuffle_epi8(w, shuffle_[phase]);
    if (keep != nullptr) lanes = _mm256_and_si256(lanes, *keep);
    const __m256i d =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(AsVector<__m128i>(out)));
    const __m256i blended = BlendLanes(d, colour_[phase], lanes);
    // Packing works within each 128-bit half; the two quarters that matter
    // are then brought together.
    const __m256i packed =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(blended, blended), 0b1000);
    _mm_storeu_si128(AsVector<__m128i>(out), _mm256_castsi256_si128(packed));
  }

  __m256i colour_[kPhases];
  __m256i shuffle_[kPhases];
};

// Clips each span to the target once, then writes or blends it.
template <typename BlendSpan>
[[gnu::always_inline]] inline void PutSpans(const text::GlyphRuns& runs,
                                            const SquareTarget& target,
                                            Rgb colour,
                                            const BlendSpan& blend) {
  const SolidFill fill(colour);
  for (const text::GlyphRuns::Span& span : runs.spans) {
    const int row = span.row;
    if (row >= target.row1) break;
    if (row < target.row0) continue;
    const int x0 = std::max<int>(span.x0, target.col0);
    const int x1 = std::min<int>(span.x0 + span.count, target.col1);
    if (x0 >= x1) continue;
    std::uint8_t* out =
        target.pixels +
        static_cast<std::size_t>(target.y + row) * target.stride +
        3 * static_cast<std::size_t>(target.x + x0);
    if (span.solid) {
      fill(out, x1 - x0);
    } else {
      blend(out, runs.weights.data() + span.weights_at + (x0 - span.x0),
            x1 - x0);
    }
  }
}

[[gnu::target("ssse3")]] void PutSpansSsse3(const text::GlyphRuns& runs,
                                            const SquareTarget& target,
                                            Rgb colour) {
  PutSpans(runs, target, colour, Ssse3Blend(colour));
}

[[gnu::target("avx2")]] void PutSpansAvx2(const text::GlyphRuns& runs,
                                          const SquareTarget& target,
                                          Rgb colour) {
  PutSpans(runs, target, colour, Avx2Blend(colour));
}

}  // namespace

GlyphPath FastestGlyphPath() {
  if (__builtin_cpu_supports("avx2")) return GlyphPath::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return GlyphPath::kSsse3;
  return GlyphPath::kPortable;
}

std::vector<GlyphPath> SupportedGlyphPaths() {
  std::vector<GlyphPath> paths = {GlyphPath::kPortable};
  if (__builtin_cpu_supports("ssse3")) paths.push_back(GlyphPath::kSsse3);
  if (__builtin_cpu_supports("avx2")) paths.push_back(GlyphPath::kAvx2);
  return paths;
}

const char* GlyphPathName(GlyphPath path) {
  switch (path) {
    case GlyphPath::kPortable:
      return "portable";
    case GlyphPath::kSsse3:
      return "ssse3";
    case GlyphPath::kAvx2:
      return "avx2";
  }
  return "unknown";
}

void BlendGlyphRuns(const text::GlyphRuns& runs, const SquareTarget& target,
                    Rgb colour, GlyphPath path) {
  switch (path) {
    case GlyphPath::kAvx2:
      PutSpansAvx2(runs, target, colour);
      return;
    case GlyphPath::kSsse3:
      PutSpansSsse3(runs, target, colour);
      return;
    case GlyphPath::kPortable:
      PutSpans(runs, target, colour, PortableBlend(colour));
      return;
  }
}

}  // namespace picture
