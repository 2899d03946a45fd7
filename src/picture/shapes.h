#pragma once

#include <cstdint>
#include <vector>

#include "picture/raster.h"

namespace picture {

// The filled disc of `disc_radius` around (0, 0): every pixel within that
// distance is solid, so the four extreme pixels (+-disc_radius, 0) and
// (0, +-disc_radius) are fully painted; the pixels less than one pixel
// further out are partly covered, fading with their distance. Callers that
// draw many discs compute it once.
[[nodiscard]] Mask DiscMask(int disc_radius);

// The stroke of a thick line: the rectangle of `width` centred on the
// segment from `a` to `b`, flat ends exactly at a and b, its corners rounded
// half away from zero to whole pixels. A pixel's opacity is the product, over
// the four sides, of how far its centre lies inside that side plus one half,
// clamped to [0, 1]: a pixel half a pixel or more inside every side is
// solid, one centred on a side gets one half, one half a pixel or more
// outside any side is untouched. Both orders of the end points give the
// same stroke; a == b gives an empty one.
class Stroke {
 public:
  Stroke(Pixel a, Pixel b, int width);

  [[nodiscard]] bool empty() const { return first_row_ > last_row_; }
  // Rows that pixels of the stroke may lie in; none when empty.
  [[nodiscard]] int first_row() const { return first_row_; }
  [[nodiscard]] int last_row() const { return last_row_; }

  // The weight of pixel (x, y) by the rule above, found on its own: what
  // the row-by-row tracing of DrawStroke and LineMask must match.
  [[nodiscard]] Weight WeightAt(int x, int y) const;

 private:
  friend void DrawStroke(const Stroke& stroke, Rgb colour, Raster& raster,
                         BlendPath path);
  friend void LineMask(Pixel a, Pixel b, int width, Mask& out);
  friend void StrokeSolidRuns(Pixel a, Pixel b, int width,
                              std::vector<Mask::Run>& out);

  // Calls solid(y, x0, x1) for the solid pixels x0 <= x < x1 of each row,
  // ramps(y, x0, x1, a, b) for pixels x0 <= x < x1 of row y that weigh
  // what the lesser of the depths of two sides gives (a and b are Ramps in
  // shapes.cc: the two sides' depths in pixel x0 and their steps per
  // pixel), and edge(x, y, weight) for every other touched pixel, within
  // the rectangle of pixels from `first` to `last` (inclusive).
  template <typename Solid, typename Ramps, typename Edge>
  void Trace(Pixel first, Pixel last, Solid solid, Ramps ramps,
             Edge edge) const;
  // Row y of Trace, weighing all four sides.
  template <typename Solid, typename Ramps, typename Edge>
  void TraceRow(int y, Pixel first, Pixel last, Solid& solid, Ramps& ramps,
                Edge& edge) const;
  // Weighs pixels x_begin <= x < x_end of row y, where the row's depths at
  // x = 0 are `row` and only the listed sides can fade, for the callbacks
  // of Trace.
  template <typename Solid, typename Ramps, typename Edge>
  void Fade(const std::int64_t* row, int x_begin, int x_end, int y,
            const int* sides, int count, Solid& solid, Ramps& ramps,
            Edge& edge) const;

  struct Side;
  // Where row y meets the sides: each side's depth at x = 0, and the
  // pixels x0 <= x <= x1 that the row touches and s0 <= x <= s1 that it
  // paints solid (none when s0 > s1), within columns first_x .. last_x;
  // x0 > x1 when it touches none.
  struct RowCrossing {
    std::int64_t depth[4];
    int x0;
    int x1;
    int s0;
    int s1;
  };
  [[nodiscard]] RowCrossing CrossRow(int y, int first_x, int last_x) const;
  // Finds the rows where the ends fade nothing, and whether each of them
  // has a pixel a pixel deep in both long sides.
  void FindMiddle();
  // Blends middle rows y_begin <= y < y_end, all of them within the
  // raster's band, eight pixels at a time with AVX2.
  // REQUIRES: middle_deep_; the CPU runs BlendPath::kAvx2.
  void BlendMiddleRowsAvx2(int y_begin, int y_end, Rgb colour,
                           Raster& raster) const;
  // Blends rows y_begin <= y < y_end, all of them within the raster's
  // band, each pixel weighed by all four sides, eight pixels at a time
  // with AVX2: the rows where the ends fade.
  // REQUIRES: the CPU runs BlendPath::kAvx2.
  void BlendRowsAvx2(int y_begin, int y_end, Rgb colour, Raster& raster) const;
  // Trace over the whole plane, the pixels that weigh what two sides give
  // split into runs of solid pixels, solid(y, x0, x1), and the others,
  // fading(x, y, weight), as every other touched pixel is: the pixels of
  // the stroke as a mask, wherever they lie.
  template <typename Solid, typename Fading>
  void TraceEverywhere(Solid solid, Fading fading) const;

  // How far pixel (x, y) lies inside a side, plus one half, in units of
  // 1/65536 pixel: at_origin + per_x * x + per_y * y. Fixed point keeps the
  // per-pixel work in integers. Where a row crosses a side (depth 0) is
  // crossing_at_origin + crossing_per_y * y, and where it turns solid (depth
  // one pixel) solid_shift further; these only choose which pixels are
  // visited, every opacity comes from the integers.
  struct Side {
    std::int64_t per_x = 0;
    std::int64_t per_y = 0;
    std::int64_t at_origin = 0;
    double crossing_at_origin = 0;
    double crossing_per_y = 0;
    double solid_shift = 0;

    // Where row y crosses the side.
    [[nodiscard]] double CrossingAt(int y) const {
      return crossing_at_origin + crossing_per_y * static_cast<double>(y);
    }
  };

  Side side_[4];
  // Sides that can fade the left end of a row's pixels, and the right end:
  // level sides belong to both.
  int left_[4] = {};
  int left_count_ = 0;
  int right_[4] = {};
  int right_count_ = 0;
  int first_row_ = 0;
  int last_row_ = -1;
  // Rows first to last (inclusive) where neither end can fade any pixel
  // the row touches, so only the long sides, one facing left and one
  // facing right, shape it; none when middle_first_ > middle_last_.
  int middle_left_ = 0;
  int middle_right_ = 0;
  int middle_first_ = 0;
  int middle_last_ = -1;
  // Every middle row has a pixel a pixel deep in both long sides, so no
  // pixel of it lies within a pixel of both: each pixel weighs what the
  // lesser of its two depths gives, and no row need be checked for it.
  // Also, there are fewer than 2^24 middle rows, and each crosses the
  // long sides less than 2^30 pixels from x = 0.
  bool middle_deep_ = false;
};

// Paints `stroke` in `colour`: solid runs written, the rest blended, each
// pixel exactly as blending Stroke::WeightAt's weight would. On `path`
// kAvx2 rows are weighed and blended eight pixels at a time; on any other
// path pixel by pixel. 3000 links of width 4 across an 800 x 860 raster,
// as random-1000-3-40 draws them, take 6.3 ms instead of 19.7 (fastest of
// 15, Intel Xeon virtual machine, 2 cores); four pixels at a time with
// SSE2 took 17.2, too little gained to keep a third way for CPUs without
// AVX2.
// REQUIRES: CpuRuns(path).
void DrawStroke(const Stroke& stroke, Rgb colour, Raster& raster,
                BlendPath path = FastestBlendPath());

// Replaces `out` with the pixels of the stroke of `width` from `a` to `b`,
// in canvas coordinates: what DrawStroke paints, as a mask.
void LineMask(Pixel a, Pixel b, int width, Mask& out);

// Replaces `out` with the solid runs of that stroke (not the odd fading
// pixel whose opacity rounds to solid): pixels it surely paints over
// without blending.
void StrokeSolidRuns(Pixel a, Pixel b, int width, std::vector<Mask::Run>& out);

}  // namespace picture
