#include "picture/glyph_blend.h"

#include <algorithm>
#include <array>
#include <optional>

#include "picture/pixel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace picture {
namespace {

// A vector blend takes a span's pixel bytes in blocks of 16, one 16-bit lane
// per byte, with the weights of those bytes from GlyphRuns::lanes. Block k
// starts at byte 16k, which is channel k % 3 (its phase) of a pixel, so its
// lanes take the colour's channels from that phase on.
constexpr int kBlockBytes = 16;
// A block reaches at most 15 bytes past its span's last byte: into the zeros
// that follow the span's weights, and into the raster's reach.
static_assert(GlyphRuns::kLanesPadding >= kBlockBytes - 1);
static_assert(kGlyphBlendReach >= kBlockBytes - 1);

// One pixel at a time.
class PortableBlend {
 public:
  explicit PortableBlend(Rgb colour) : colour_(colour) {}
  template <bool kCut>
  void Span(std::uint8_t* out, const std::uint16_t* lanes, int count) const {
    for (int i = 0; i < count; ++i, out += 3, lanes += 3) {
      if (*lanes == 256) {
        SetPixel(out, colour_);
      } else if (*lanes != 0) {
        BlendPixel(out, colour_, static_cast<Weight>(*lanes));
      }
    }
  }

 private:
  Rgb colour_;
};

// Columns [x0, x1) of `span`.
template <typename BlendSpan>
[[gnu::always_inline]] inline void PutSpan(const GlyphRuns& runs,
                                           const GlyphRuns::Span& span, int x0,
                                           int x1, const SquareTarget& target,
                                           Rgb colour,
                                           std::optional<SolidFill>& fill,
                                           const BlendSpan& blend) {
  std::uint8_t* out =
      target.pixels +
      static_cast<std::size_t>(target.y + span.row) * target.stride +
      3 * static_cast<std::size_t>(target.x + x0);
  if (span.solid) {
    // Small glyphs seldom have solid spans: the fill is made when needed.
    if (!fill) fill.emplace(colour);
    (*fill)(out, x1 - x0);
    return;
  }
  const std::uint16_t* lanes =
      runs.lanes.data() + span.lanes_at + 3 * (x0 - span.x0);
  if (x1 == span.x0 + span.count) {
    blend.template Span<false>(out, lanes, x1 - x0);
  } else {
    blend.template Span<true>(out, lanes, x1 - x0);
  }
}

// Writes or blends each span, clipped to the target unless the whole box
// of the spans shows. No lambdas here: their bodies would not share the
// target of the function they are written in, nor inline its blends.
template <typename BlendSpan>
[[gnu::always_inline]] inline void PutSpans(const GlyphRuns& runs,
                                            const SquareTarget& target,
                                            Rgb colour,
                                            const BlendSpan& blend) {
  std::optional<SolidFill> fill;
  if (target.row0 <= runs.row0 && runs.row1 <= target.row1 &&
      target.col0 <= runs.col0 && runs.col1 <= target.col1) {
    for (const GlyphRuns::Span& span : runs.spans) {
      PutSpan(runs, span, span.x0, span.x0 + span.count, target, colour, fill,
              blend);
    }
    return;
  }
  for (const GlyphRuns::Span& span : runs.spans) {
    if (span.row >= target.row1) break;
    if (span.row < target.row0) continue;
    const int x0 = std::max<int>(span.x0, target.col0);
    const int x1 = std::min<int>(span.x0 + span.count, target.col1);
    if (x0 < x1) PutSpan(runs, span, x0, x1, target, colour, fill, blend);
  }
}

#if defined(__x86_64__) || defined(__i386__)

// The colour's channels over three blocks: phase p's lanes are bytes 16p to
// 16p + 15.
using ColourBytes = std::array<std::uint8_t, 3 * kBlockBytes>;
ColourBytes RepeatColour(Rgb colour) {
  ColourBytes bytes;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    bytes[i] = colour.r;
    bytes[i + 1] = colour.g;
    bytes[i + 2] = colour.b;
  }
  return bytes;
}

alignas(32) constexpr std::array<std::int16_t, kBlockBytes> kLaneIndex = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

template <typename Vector>
const Vector* AsVector(const void* at) {
  return static_cast<const Vector*>(at);
}
template <typename Vector>
Vector* AsVector(void* at) {
  return static_cast<Vector*>(at);
}

// The blend rule on 16-bit lanes: D + sign(S - D) * (|S - D| * w >> 8),
// which is the rounding towards zero of (S - D) * w / 256.
[[gnu::target("ssse3")]] inline __m128i BlendLanes(__m128i d, __m128i s,
                                                   __m128i w) {
  const __m128i diff = _mm_sub_epi16(s, d);
  const __m128i step =
      _mm_srli_epi16(_mm_mullo_epi16(_mm_abs_epi16(diff), w), 8);
  return _mm_add_epi16(d, _mm_sign_epi16(step, diff));
}

[[gnu::target("avx2")]] inline __m256i BlendLanes(__m256i d, __m256i s,
                                                  __m256i w) {
  const __m256i diff = _mm256_sub_epi16(s, d);
  const __m256i step =
      _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_abs_epi16(diff), w), 8);
  return _mm256_add_epi16(d, _mm256_sign_epi16(step, diff));
}

// The blocks of a span in the order their phases come, through
// blend.Block<phase, kCut>. Past the end of a whole span lie zero weights,
// which leave the pixels as they are; a span `cut` on the right has the
// weights of pixels that must not change there, so its last block leaves
// them out. Inlined into each vector path, it takes that path's target.
template <bool kCut, typename Blend>
[[gnu::always_inline]] inline void SpanInBlocks(const Blend& blend,
                                                std::uint8_t* out,
                                                const std::uint16_t* lanes,
                                                int count) {
  const int bytes = 3 * count;
  for (int at = 0;; at += 3 * kBlockBytes) {
    if (at >= bytes) return;
    blend.template Block<0, kCut>(out + at, lanes + at, bytes - at);
    if (at + kBlockBytes >= bytes) return;
    blend.template Block<1, kCut>(out + at + kBlockBytes,
                                  lanes + at + kBlockBytes,
                                  bytes - at - kBlockBytes);
    if (at + 2 * kBlockBytes >= bytes) return;
    blend.template Block<2, kCut>(out + at + 2 * kBlockBytes,
                                  lanes + at + 2 * kBlockBytes,
                                  bytes - at - 2 * kBlockBytes);
  }
}

// A block in two halves of eight lanes.
class Ssse3Blend {
 public:
  [[gnu::target("ssse3")]] explicit Ssse3Blend(Rgb colour) {
    const ColourBytes bytes = RepeatColour(colour);
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t phase = 0; phase < 3; ++phase) {
      const __m128i c =
          _mm_loadu_si128(AsVector<__m128i>(&bytes[kBlockBytes * phase]));
      colour_[phase][0] = _mm_unpacklo_epi8(c, zero);
      colour_[phase][1] = _mm_unpackhi_epi8(c, zero);
    }
  }

  template <bool kCut>
  [[gnu::target("ssse3")]] void Span(std::uint8_t* out,
                                     const std::uint16_t* lanes,
                                     int count) const {
    SpanInBlocks<kCut>(*this, out, lanes, count);
  }

  // The block of phase kPhase at `out`, with `left` bytes of the span from
  // there (SpanInBlocks).
  template <int kPhase, bool kCut>
  [[gnu::target("ssse3")]] void Block(std::uint8_t* out,
                                      const std::uint16_t* lanes,
                                      int left) const {
    __m128i w_lo = _mm_loadu_si128(AsVector<__m128i>(lanes));
    __m128i w_hi = _mm_loadu_si128(AsVector<__m128i>(lanes + 8));
    if (kCut && left < kBlockBytes) {
      const __m128i end = _mm_set1_epi16(static_cast<std::int16_t>(left));
      w_lo = _mm_and_si128(
          w_lo, _mm_cmpgt_epi16(
                    end, _mm_load_si128(AsVector<__m128i>(&kLaneIndex[0]))));
      w_hi = _mm_and_si128(
          w_hi, _mm_cmpgt_epi16(
                    end, _mm_load_si128(AsVector<__m128i>(&kLaneIndex[8]))));
    }
    const __m128i d = _mm_loadu_si128(AsVector<__m128i>(out));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo =
        BlendLanes(_mm_unpacklo_epi8(d, zero), colour_[kPhase][0], w_lo);
    const __m128i hi =
        BlendLanes(_mm_unpackhi_epi8(d, zero), colour_[kPhase][1], w_hi);
    _mm_storeu_si128(AsVector<__m128i>(out), _mm_packus_epi16(lo, hi));
  }

 private:
  __m128i colour_[3][2];
};

// A block in one vector of sixteen lanes.
class Avx2Blend {
 public:
  [[gnu::target("avx2")]] explicit Avx2Blend(Rgb colour) {
    const ColourBytes bytes = RepeatColour(colour);
    for (std::size_t phase = 0; phase < 3; ++phase) {
      colour_[phase] = _mm256_cvtepu8_epi16(
          _mm_loadu_si128(AsVector<__m128i>(&bytes[kBlockBytes * phase])));
    }
  }

  template <bool kCut>
  [[gnu::target("avx2")]] void Span(std::uint8_t* out,
                                    const std::uint16_t* lanes,
                                    int count) const {
    SpanInBlocks<kCut>(*this, out, lanes, count);
  }

  // The block of phase kPhase at `out`, with `left` bytes of the span from
  // there (SpanInBlocks).
  template <int kPhase, bool kCut>
  [[gnu::target("avx2")]] void Block(std::uint8_t* out,
                                     const std::uint16_t* lanes,
                                     int left) const {
    __m256i w = _mm256_loadu_si256(AsVector<__m256i>(lanes));
    if (kCut && left < kBlockBytes) {
      w = _mm256_and_si256(
          w, _mm256_cmpgt_epi16(
                 _mm256_set1_epi16(static_cast<std::int16_t>(left)),
                 _mm256_load_si256(AsVector<__m256i>(kLaneIndex.data()))));
    }
    const __m256i d =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(AsVector<__m128i>(out)));
    const __m256i blended = BlendLanes(d, colour_[kPhase], w);
    // Packing works within each 128-bit half; the two quarters that matter
    // are then brought together.
    const __m256i packed =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(blended, blended), 0b1000);
    _mm_storeu_si128(AsVector<__m128i>(out), _mm256_castsi256_si128(packed));
  }

 private:
  __m256i colour_[3];
};

// Flattened so that the blends of the spans are inlined too, which the
// compiler leaves to its heuristics otherwise.
[[gnu::target("ssse3"), gnu::flatten]] void PutSpansSsse3(
    const GlyphRuns& runs, const SquareTarget& target, Rgb colour) {
  PutSpans(runs, target, colour, Ssse3Blend(colour));
}

[[gnu::target("avx2"), gnu::flatten]] void PutSpansAvx2(
    const GlyphRuns& runs, const SquareTarget& target, Rgb colour) {
  PutSpans(runs, target, colour, Avx2Blend(colour));
}

#endif  // x86

}  // namespace

// Other processors take the portable path.
GlyphPath FastestGlyphPath() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return GlyphPath::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return GlyphPath::kSsse3;
#endif
  return GlyphPath::kPortable;
}

std::vector<GlyphPath> SupportedGlyphPaths() {
  std::vector<GlyphPath> paths = {GlyphPath::kPortable};
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("ssse3")) paths.push_back(GlyphPath::kSsse3);
  if (__builtin_cpu_supports("avx2")) paths.push_back(GlyphPath::kAvx2);
#endif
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

void BlendGlyphRuns(const GlyphRuns& runs, const SquareTarget& target,
                    Rgb colour, GlyphPath path) {
#if defined(__x86_64__) || defined(__i386__)
  if (path == GlyphPath::kAvx2) {
    PutSpansAvx2(runs, target, colour);
    return;
  }
  if (path == GlyphPath::kSsse3) {
    PutSpansSsse3(runs, target, colour);
    return;
  }
#endif
  (void)path;
  PutSpans(runs, target, colour, PortableBlend(colour));
}

}  // namespace picture
