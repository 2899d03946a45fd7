#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "picture/glyph_runs.h"
#include "picture/raster.h"
#include "picture/shapes.h"

namespace picture {

// A drawing recorded once and replayed many times with the same pixels as
// drawing it again: pixels it sets end in a colour known in advance and are
// stored as such, pixels it only blends keep their blends in order. Loops
// draw the same node elements (disc, then label) thousands of times.
class Stamp {
 public:
  // Replays the drawing onto the raster it was recorded for.
  void Apply(Raster& raster) const;
  // Memory the stamp holds, for a cache to stay within a budget.
  [[nodiscard]] std::size_t bytes() const;

 private:
  friend class StampRecorder;

  // `count` pixels from (x, y) rightwards, colours at `colours[offset]`.
  struct Run {
    int x = 0;
    int y = 0;
    int count = 0;
    std::size_t offset = 0;
  };
  // Packed small and kept in pixel order, since replaying thousands of
  // them per element is the bulk of drawing many loops.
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

// Records drawing calls, clipped to a raster's pixels, into a Stamp: the
// calls of Raster that draw node elements. One recorder serves many stamps,
// so that its buffers are not fresh memory every time.
class StampRecorder {
 public:
  // Starts a new stamp, clipped to the pixels of `raster`, which Apply will
  // draw on.
  void Start(const Raster& raster);

  void Paint(const Mask& mask, int dx, int dy, Rgb colour);
  void BlendGlyph(int x, int y, const Glyph& square, Rgb colour);

  [[nodiscard]] Stamp Finish();

  // Whether `stamps`, recorded for `raster`, touch more pixels together
  // than the box around them holds, so that some of them overlap. Composing
  // costs that box, and saves at most what overlaps.
  [[nodiscard]] bool Overlap(std::span<const Stamp* const> stamps,
                             const Raster& raster);

  // One stamp with the pixels of applying `stamps` in order to `raster`,
  // which they were all recorded for.
  [[nodiscard]] Stamp Compose(std::span<const Stamp* const> stamps,
                              const Raster& raster);

 private:
  struct Op {
    int x = 0;
    int y = 0;
    Rgb colour;
    Weight weight = 0;
  };

  void Add(int x, int y, Rgb colour, Weight weight);

  // The box around the pixels of `stamps` (x0 > x1 when there are none),
  // and how many pixels they touch, counting each stamp's apart.
  struct Extent {
    int x0 = std::numeric_limits<int>::max();
    int y0 = std::numeric_limits<int>::max();
    int x1 = std::numeric_limits<int>::min();
    int y1 = std::numeric_limits<int>::min();
    std::size_t pixels = 0;
  };
  [[nodiscard]] Extent ExtentOf(std::span<const Stamp* const> stamps) const;

  // Per pixel of the stamp's box: whether something set it, and the colour
  // it then ends in.
  struct Cell {
    bool set = false;
    Rgb colour;
  };

  int width_ = 0;
  int first_row_ = 0;
  int end_row_ = 0;
  [[nodiscard]] Cell& CellAt(int x, int y) {
    return cells_[static_cast<std::size_t>(y - cells_y0_) *
                      static_cast<std::size_t>(cells_width_) +
                  static_cast<std::size_t>(x - cells_x0_)];
  }
  // The offset of pixel (x, y) as Stamp::Blend holds it, and back.
  [[nodiscard]] std::uint32_t OffsetOf(int x, int y) const;
  [[nodiscard]] Pixel PlaceOf(std::uint32_t offset) const;
  // Makes every cell of the box from (x0, y0) to (x1, y1), inclusive, unset.
  void ClearCells(int x0, int y0, int x1, int y1);
  // Appends to `stamp` the set cells as runs and the pending blends that
  // fall on unset cells, each pixel's in order.
  void EmitCells(Stamp& stamp);

  std::vector<Op> ops_;
  std::vector<Cell> cells_;
  // The box the cells cover.
  int cells_x0_ = 0;
  int cells_y0_ = 0;
  int cells_width_ = 0;
  int cells_height_ = 0;
  // Blends met on cells not set at the time, in order.
  std::vector<Stamp::Blend> pending_;
};

}  // namespace picture
