#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "picture/chart.h"
#include "picture/glyph_blend.h"
#include "picture/raster.h"
#include "picture/shapes.h"
#include "text/text.h"

namespace picture {

inline constexpr Rgb kBackground{38, 38, 36};
inline constexpr Rgb kLinkColour{72, 72, 68};
inline constexpr Rgb kTextColour{250, 249, 245};
inline constexpr int kLinkWidth = 4;
inline constexpr int kLoopLinkWidth = 5;
inline constexpr int kDiscRadius = 30;
// A label's anchor lies this far left of and above its node's pixel.
inline constexpr int kLabelOffset = 10;
inline constexpr int kLabelSize = 40;
inline constexpr int kReportSize = 30;
// Report line k is anchored at text_area (start_x, start_y + line_height * k).
inline constexpr int start_x = 20;
inline constexpr int start_y = 30;

// What the painter's order draws on. The canvas behind graph.png keeps only
// the graph rows in memory; a reference surface may hold the whole picture.
// Every call draws over what is there.
class Surface {
 public:
  virtual ~Surface() = default;

  virtual void Fill(Rgb colour) = 0;
  virtual void Line(Pixel a, Pixel b, int width, Rgb colour) = 0;
  // The disc around `centre` in `disc_colour`, then `label` on top of it.
  // The label's font was prepared before this call.
  [[nodiscard]] virtual std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) = 0;
  // Report line `index` (lines arrive in order from 0) at its row in
  // text_area.
  // REQUIRES: `line` is line `index` of the report as ReportLines cuts it. A
  // surface may draw the line's pixels from its own copy of the report (the
  // canvas does, band by band while saving) and check only fonts here.
  [[nodiscard]] virtual std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) = 0;
};

// Blends glyph squares into a raster, the text-local origin at `anchor`:
// from their runs on `path` where they have runs, else byte by byte.
class RasterSink final : public text::GlyphSink {
 public:
  RasterSink(Raster& raster, Pixel anchor, Rgb colour,
             GlyphPath path = FastestGlyphPath())
      : raster_(raster), anchor_(anchor), colour_(colour), path_(path) {}
  void Blend(const text::GlyphSquare& square) override;

 private:
  Raster& raster_;
  Pixel anchor_;
  Rgb colour_;
  GlyphPath path_;
};

// The label's anchor for a node at `centre`.
[[nodiscard]] inline Pixel LabelAnchor(Pixel centre) {
  return Pixel{centre.x - kLabelOffset, centre.y - kLabelOffset};
}

// The anchor row of report line `index`; 64 bits wide so that no line of a
// report that fits the canvas height can overflow it.
[[nodiscard]] inline std::int64_t ReportRow(std::uint32_t index) {
  return std::int64_t{kSplitRow} + start_y + std::int64_t{line_height} * index;
}

}  // namespace picture
