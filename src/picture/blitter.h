#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "picture/glyph_runs.h"
#include "picture/pixel.h"
#include "picture/raster.h"
#include "picture/shapes.h"
#include "picture/style.h"

namespace picture {

// A band's pixels as the blitter's kernels write them. Only the blitter
// makes one, from the raster it writes. It holds the raster itself, not
// copies of its fields: a copy made the strokes' kernel 2 % slower
// (bench/kernel_counts.sh, BM_DrawStrokes/AVX2/4, 75.9 M -> 77.5 M).
class BandPixels {
 public:
  [[nodiscard]] int width() const { return raster_->width(); }
  [[nodiscard]] int first_row() const { return raster_->first_row(); }
  [[nodiscard]] int end_row() const { return raster_->end_row(); }
  [[nodiscard]] std::size_t stride() const {
    return 3 * static_cast<std::size_t>(raster_->width());
  }
  // REQUIRES: 0 <= x < width(), first_row() <= y < end_row().
  [[nodiscard]] std::uint8_t* At(int x, int y) const {
    return raster_->PixelAt(x, y);
  }

 private:
  friend class Blitter;
  explicit BandPixels(Raster& raster) : raster_(&raster) {}

  Raster* raster_;
};

// The only code that writes pixels into a raster band; shapes and texts
// hand it spans and coverage. It alone knows the RGB layout and the blend
// (pixel.h). Each span is clipped to the band once, then written without
// checks. Strokes and glyph runs go through Highway kernels built for every
// instruction set Highway knows; the best the CPU runs is picked on the
// first call (a test may pick another: hwy::SetSupportedTargetsForTest).
// Unlike the AVX2-only kernels they replace, every target gets vectors, and
// AVX2 does about the same work (figures in blitter.cc). A recorded drawing
// (stamp.h) is replayed here too: runs of pixels in colours known in
// advance, then blends at pixel offsets.
class Blitter {
 public:
  explicit Blitter(Raster& raster) : raster_(raster) {}

  // Sets every pixel of the band.
  void Fill(Rgb colour);
  // Sets pixels x0 <= x < x1 of row y.
  void Solid(int y, int x0, int x1, Rgb colour);
  void Edge(int x, int y, Weight weight, Rgb colour);
  // Every pixel of `stroke` weighed as Stroke::WeightAt weighs it. With
  // `covered_rows`, a bit per row of the stroke from its first_row() on,
  // the rows whose bits are set are left out whole.
  void DrawStroke(const Stroke& stroke, Rgb colour,
                  const std::uint64_t* covered_rows = nullptr);
  // The square that `runs` were made from, its top-left corner at canvas
  // pixel (x, y), each coverage byte a weight. With `covered`, a bit per
  // span (covered_spans.h), the spans whose bits are set are left out.
  void BlendRuns(int x, int y, const GlyphRuns& runs, Rgb colour,
                 const std::uint64_t* covered = nullptr);
  // `glyph` with its top-left corner at (x, y), as BlendRuns.
  // REQUIRES: glyph.runs, as every glyph the picture draws has.
  void BlendGlyph(int x, int y, const Glyph& glyph, Rgb colour,
                  const std::uint64_t* covered = nullptr);

  // Pixels x, x + 1, ... of row y set to `colours`, 3 bytes a pixel.
  // REQUIRES: they lie within the band.
  void Copy(int x, int y, std::span<const std::uint8_t> colours) {
    std::memcpy(raster_.PixelAt(x, y), colours.data(), colours.size());
  }
  // Blends each of `blends` in order: a byte offset from the band's first
  // pixel, a colour, a weight (never kSolid). Inline: a replay makes many.
  // REQUIRES: every pixel lies within the band.
  template <typename Blends>
  void BlendAt(const Blends& blends) {
    std::uint8_t* const first = raster_.PixelAt(0, raster_.first_row());
    for (const auto& blend : blends) {
      BlendPixel(first + blend.offset, blend.colour, blend.weight);
    }
  }

 private:
  [[nodiscard]] BandPixels Pixels() const { return BandPixels(raster_); }

  Raster& raster_;
};

// Where a square's runs land in a raster's pixel memory, and which of its
// rows and columns show: what the glyph kernels take.
struct SquareTarget {
  std::uint8_t* pixels = nullptr;  // the first row's first pixel
  std::size_t stride = 0;          // bytes from one row to the next
  int x = 0;                       // pixel column of the square's column 0
  int y = 0;                       // pixel row of the square's row 0
  // Square rows row0 <= r < row1 and columns col0 <= c < col1 show.
  int row0 = 0;
  int row1 = 0;
  int col0 = 0;
  int col1 = 0;
  // A bit per span, set for those left out; none without.
  const std::uint64_t* covered = nullptr;
};

}  // namespace picture
