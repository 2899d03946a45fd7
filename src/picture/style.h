#pragma once

#include <algorithm>
#include <cstdint>

// What every layer of the picture agrees on: pixel and colour types, sizes,
// colours, widths, text anchors. Includes nothing of the picture, so any
// layer can include it.
namespace picture {

// An opaque 8-bit RGB colour.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A canvas pixel position: x to the right, y downwards, (0, 0) top left.
struct Pixel {
  int x = 0;
  int y = 0;

  friend bool operator==(const Pixel&, const Pixel&) = default;
};

inline constexpr int kCanvasWidth = 800;
inline constexpr std::uint32_t kBaseHeight = 900;
inline constexpr std::uint32_t line_height = 40;
// Rows 0 to kSplitRow - 1 are `graph_area`, the rest `text_area`.
inline constexpr int kSplitRow = 800;
// Mapped points are clamped into [kPlotLow, kPlotHigh] on both axes.
inline constexpr int kPlotLow = 10;
inline constexpr int kPlotHigh = 790;

inline constexpr Rgb kBackground{38, 38, 36};
inline constexpr Rgb kLinkColour{72, 72, 68};
inline constexpr Rgb kTextColour{250, 249, 245};
// The stops loop colours are blended between (get_color): equal, so every
// loop is drawn in the one loop colour.
inline constexpr Rgb max_color{217, 119, 87};
inline constexpr Rgb min_color{217, 119, 87};
inline constexpr int kLinkWidth = 4;
inline constexpr int kLoopLinkWidth = 5;
inline constexpr int kDiscRadius = 30;
// Every pixel a node disc touches lies within this many pixels of its
// centre on both axes: it fades out less than a pixel beyond its radius.
inline constexpr int kDiscReach = kDiscRadius + 1;
// A label's anchor lies this far left of and above its node's pixel.
inline constexpr int kLabelOffset = 10;
inline constexpr int kLabelSize = 40;
inline constexpr int kReportSize = 30;
// Report line k is anchored at text_area (start_x, start_y + line_height * k).
inline constexpr int start_x = 20;
inline constexpr int start_y = 30;

[[nodiscard]] constexpr Pixel LabelAnchor(Pixel centre) {
  return Pixel{centre.x - kLabelOffset, centre.y - kLabelOffset};
}

// The anchor row of report line `index`; 64 bits wide so that no line of a
// report that fits the canvas height can overflow it.
[[nodiscard]] constexpr std::int64_t ReportRow(std::uint32_t index) {
  return std::int64_t{kSplitRow} + start_y + std::int64_t{line_height} * index;
}

// How far from its segment a pixel a stroke of `width` touches can lie, its
// centre counted: half the width, corner rounding, the half pixel of fading.
[[nodiscard]] constexpr int StrokeReach(int width) { return width / 2 + 2; }

// Rows that any link or node element of the graph can reach: a label's
// glyph squares are one label size tall and start above its anchor.
inline constexpr int kGraphRows =
    kPlotHigh + 1 + std::max(kDiscReach, kLabelSize - kLabelOffset);

}  // namespace picture
