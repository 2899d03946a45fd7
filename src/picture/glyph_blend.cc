#include "picture/glyph_blend.h"

#include <algorithm>
#include <optional>

#include "picture/lane_blend.h"
#include "picture/pixel.h"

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

#if defined(__SSE2__)

// The blocks of a span in the order their phases come, through
// blocks.Block<phase, kCut>. Past the end of a whole span lie zero weights,
// which leave the pixels as they are; a span `cut` on the right has the
// weights of pixels that must not change there, so its last block leaves
// them out. Inlined into each vector path, it takes that path's target.
template <bool kCut, typename Blocks>
[[gnu::always_inline]] inline void SpanInBlocks(const Blocks& blocks,
                                                std::uint8_t* out,
                                                const std::uint16_t* lanes,
                                                int count) {
  const int bytes = 3 * count;
  for (int at = 0;; at += 3 * kBlockBytes) {
    if (at >= bytes) return;
    blocks.template Block<0, kCut>(out + at, lanes + at, bytes - at);
    if (at + kBlockBytes >= bytes) return;
    blocks.template Block<1, kCut>(out + at + kBlockBytes,
                                   lanes + at + kBlockBytes,
                                   bytes - at - kBlockBytes);
    if (at + 2 * kBlockBytes >= bytes) return;
    blocks.template Block<2, kCut>(out + at + 2 * kBlockBytes,
                                   lanes + at + 2 * kBlockBytes,
                                   bytes - at - 2 * kBlockBytes);
  }
}

// Spans through the block kernel of Blocks (lane_blend.h).
template <typename Blocks>
class VectorBlend {
 public:
  explicit VectorBlend(Rgb colour) : blocks_(colour) {}
  template <bool kCut>
  void Span(std::uint8_t* out, const std::uint16_t* lanes, int count) const {
    SpanInBlocks<kCut>(blocks_, out, lanes, count);
  }

 private:
  Blocks blocks_;
};

// Flattened so that the blends of the spans are inlined too, which the
// compiler leaves to its heuristics otherwise.
[[gnu::flatten]] void PutSpansSse2(const GlyphRuns& runs,
                                   const SquareTarget& target, Rgb colour) {
  PutSpans(runs, target, colour, VectorBlend<Sse2Blocks>(colour));
}

[[gnu::target("avx2"), gnu::flatten]] void PutSpansAvx2(
    const GlyphRuns& runs, const SquareTarget& target, Rgb colour) {
  PutSpans(runs, target, colour, VectorBlend<Avx2Blocks>(colour));
}

#endif  // __SSE2__

}  // namespace

void BlendGlyphRuns(const GlyphRuns& runs, const SquareTarget& target,
                    Rgb colour, BlendPath path) {
#if defined(__SSE2__)
  if (path == BlendPath::kAvx2) {
    PutSpansAvx2(runs, target, colour);
    return;
  }
  if (path == BlendPath::kSse2) {
    PutSpansSse2(runs, target, colour);
    return;
  }
#endif
  PutSpans(runs, target, colour, PortableBlend(colour));
}

}  // namespace picture
