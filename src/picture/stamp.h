#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/blitter.h"
#include "picture/glyph_runs.h"
#include "picture/raster.h"

namespace picture {

// A drawing recorded once and replayed with the same pixels as drawing it
// again: pixels it sets end in a colour known in advance and are stored as
// such, pixels it only blends keep their blends in order. What later glyphs
// paint over earlier ones is folded in, so a loop's node elements, each
// drawn over its neighbours, replay in a fraction of their drawing.
class Stamp {
 public:
  // Replays the drawing through a blitter of the raster it was recorded for.
  void Apply(Blitter& blitter) const;
  // Memory the stamp holds, for a cache to stay within a budget.
  [[nodiscard]] std::size_t bytes() const;
  // The pixel writes a replay makes: a copy for each pixel it sets, and each
  // blend it keeps, counted `blend_cost` times.
  [[nodiscard]] std::size_t cost(std::size_t blend_cost) const {
    return colours_.size() / 3 + blend_cost * blends_.size();
  }

 private:
  friend class StampRecorder;

  // `count` pixels from (x, y) rightwards, colours at `colours[offset]`.
  struct Run {
    int x = 0;
    int y = 0;
    int count = 0;
    std::size_t offset = 0;
  };
  // Packed small and kept in pixel order.
  struct Blend {
    // Of the pixel's bytes from the first row's first byte.
    std::uint32_t offset = 0;
    Rgb colour;
    Weight weight = 0;
  };

  std::vector<Run> runs_;
  std::vector<std::uint8_t> colours_;
  std::vector<Blend> blends_;
};

// Records glyph blends, which draw node elements (element.h), into a Stamp.
// One recorder serves many stamps, so its buffers are not fresh every time.
class StampRecorder {
 public:
  // Starts a stamp of what the calls draw on `raster` within `box`, which
  // must hold every pixel they touch there.
  void Start(const Raster& raster, Box box);
  void BlendGlyph(int x, int y, const Glyph& square, Rgb colour);
  // The pixels the calls since Start blended or set: their drawing's work.
  [[nodiscard]] std::size_t drawn() const { return drawn_; }
  [[nodiscard]] Stamp Finish();

 private:
  // Per box pixel: whether something set it, and the colour it then ends in.
  struct Cell {
    bool set = false;
    Rgb colour;
  };

  [[nodiscard]] Cell& CellAt(int x, int y) {
    return cells_[static_cast<std::size_t>(y - box_.y0) *
                      static_cast<std::size_t>(box_.x1 - box_.x0) +
                  static_cast<std::size_t>(x - box_.x0)];
  }
  // The offset of pixel (x, y) as Stamp::Blend holds it.
  [[nodiscard]] std::uint32_t OffsetOf(int x, int y) const;

  int width_ = 0;
  int first_row_ = 0;
  Box box_;
  std::vector<Cell> cells_;
  // Blends met on cells not set at the time, in order, with their place.
  std::vector<Stamp::Blend> pending_;
  std::vector<Pixel> pending_places_;
  std::size_t drawn_ = 0;
};

}  // namespace picture
