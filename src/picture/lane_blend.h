#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "picture/pixel.h"
#include "picture/style.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The blend rule of pixel.h on 16 bytes of pixels at once, one weight per
// byte: the one block kernel that strokes and glyph runs both blend with.
// A block starting at channel p of a pixel (its phase, p = 0, 1 or 2)
// takes the colour's bytes from that channel on. Weights are 16-bit lanes,
// 0 to 256, and 256 lands on the colour exactly, as a solid pixel must.
//
// The AVX2 form pays for glyphs, whose spans come as whole blocks: a
// report line blends in 2.7 us instead of 3.0 with the SSE2 form and
// labels in 8.4-9.0 us instead of 10.9 (bench/glyph_bench, modes 3 and 2,
// fastest of 2 x 5 runs, Intel Xeon virtual machine, 2 cores). Strokes
// take the AVX2 form in blocks of eight pixels (shapes.cc).
namespace picture {

#if defined(__SSE2__)

// The kernel in SSE2, which every x86-64 CPU has: bytes 0-7 weighed by
// `low_weights`, 8-15 by `high_weights`. Without the 16-bit absolute value
// and sign of later sets, the size of each move is worked out unsigned (at
// most 255 * 256 fits a lane) and then added or taken away.
[[gnu::always_inline]] inline __m128i BlendBlock(__m128i pixels, __m128i colour,
                                                 __m128i low_weights,
                                                 __m128i high_weights) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i up = _mm_subs_epu8(colour, pixels);
  const __m128i down = _mm_subs_epu8(pixels, colour);
  const __m128i size = _mm_or_si128(up, down);
  const __m128i move = _mm_packus_epi16(
      _mm_srli_epi16(
          _mm_mullo_epi16(_mm_unpacklo_epi8(size, zero), low_weights), 8),
      _mm_srli_epi16(
          _mm_mullo_epi16(_mm_unpackhi_epi8(size, zero), high_weights), 8));
  return _mm_sub_epi8(_mm_add_epi8(pixels, _mm_min_epu8(move, up)),
                      _mm_min_epu8(move, down));
}

// The kernel in AVX2: all 16 bytes in one vector of 16-bit lanes, the
// colour widened beforehand. D + sign(S - D) * (|S - D| * w >> 8) is the
// rounding towards zero of (S - D) * w / 256.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i BlendBlock(
    __m128i pixels, __m256i colour_lanes, __m256i weights) {
  const __m256i d = _mm256_cvtepu8_epi16(pixels);
  const __m256i diff = _mm256_sub_epi16(colour_lanes, d);
  const __m256i step =
      _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_abs_epi16(diff), weights), 8);
  const __m256i blended = _mm256_add_epi16(d, _mm256_sign_epi16(step, diff));
  // Packing works within each 128-bit half; the two quarters that matter
  // are then brought together.
  return _mm256_castsi256_si128(
      _mm256_permute4x64_epi64(_mm256_packus_epi16(blended, blended), 0b1000));
}

// The colour's bytes from each phase on (RepeatedColour), made in
// registers: a load of bytes just stored would wait for the stores, longer
// than a glyph's blend takes.
struct PhaseBytes {
  __m128i phase[3];
};
[[gnu::always_inline]] inline PhaseBytes PhaseBlocks(Rgb colour) {
  const auto w = RepeatedColour::Words(colour);
  const auto word = [&](int i) {
    return static_cast<long long>(w[static_cast<std::size_t>(i)]);
  };
  return {{_mm_set_epi64x(word(1), word(0)), _mm_set_epi64x(word(0), word(2)),
           _mm_set_epi64x(word(2), word(1))}};
}

// A colour's blocks for the SSE2 kernel. The two classes below take the
// same calls, so that the loops over a row or a span are written once for
// both; the AVX2 one is used only inside functions built for AVX2.
class Sse2Blocks {
 public:
  explicit Sse2Blocks(Rgb colour) {
    const auto words = PhaseBlocks(colour);
    for (int phase = 0; phase < 3; ++phase) colour_[phase] = words.phase[phase];
  }
  // The block at `out`, of phase kPhase, weighed by `weights` (16 lanes);
  // lanes from `keep` on are taken as 0.
  template <int kPhase, bool kCut>
  [[gnu::always_inline]] void Block(std::uint8_t* out,
                                    const std::uint16_t* weights,
                                    int keep) const {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights));
    __m128i high =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8));
    if (kCut && keep < 16) {
      const __m128i end = _mm_set1_epi16(static_cast<std::int16_t>(keep));
      low = _mm_and_si128(
          low, _mm_cmpgt_epi16(end, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
      high = _mm_and_si128(
          high,
          _mm_cmpgt_epi16(end, _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15)));
    }
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        BlendBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)),
                   colour_[kPhase], low, high));
  }

 private:
  __m128i colour_[3];
};

class Avx2Blocks {
 public:
  [[gnu::target("avx2")]] explicit Avx2Blocks(Rgb colour) {
    const auto words = PhaseBlocks(colour);
    for (int phase = 0; phase < 3; ++phase) {
      colour_[phase] = _mm256_cvtepu8_epi16(words.phase[phase]);
    }
  }
  template <int kPhase, bool kCut>
  [[gnu::target("avx2")]] void Block(std::uint8_t* out,
                                     const std::uint16_t* weights,
                                     int keep) const {
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
    if (kCut && keep < 16) {
      w = _mm256_and_si256(
          w,
          _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<std::int16_t>(keep)),
                             _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                               11, 12, 13, 14, 15)));
    }
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        BlendBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)),
                   colour_[kPhase], w));
  }

 private:
  __m256i colour_[3];
};

#endif  // __SSE2__

}  // namespace picture
