/*
 * Records a series of glyph blends as one cell per box pixel and turns them into colour runs and
 * leftover blends that Apply replays. Start clips the box and resets the buffers, BlendGlyph
 * updates cells or sets blends aside, and Finish gathers both into a Stamp. Finish leaves the
 * recorder's buffers as they are, so each new stamp needs its own Start first.
 */
#include "picture/stamp.h"

#include <algorithm>

namespace picture {

void Stamp::Apply(Blitter& blitter) const {
  for (const Run& run : runs_) {
    blitter.Copy(run.x, run.y,
                 {colours_.data() + run.offset,
                  3 * static_cast<std::size_t>(run.count)});
  }
  // Finish keeps no blend for a pixel that a run sets, so copies and blends touch different pixels
  // and could go in either order.
  if (!blends_.empty()) blitter.BlendAt(blends_);
}

std::size_t Stamp::bytes() const {
  return sizeof(Stamp) + runs_.capacity() * sizeof(Run) + colours_.capacity() +
         blends_.capacity() * sizeof(Blend);
}

void StampRecorder::Start(const Raster& raster, Box box) {
  width_ = raster.width();
  first_row_ = raster.first_row();
  box_ =
      Box{std::max(box.x0, 0), std::max(box.y0, raster.first_row()),
          std::min(box.x1, raster.width()), std::min(box.y1, raster.end_row())};
  // A box that misses the raster comes out of the clipping inverted: Box{-40, -40, -1, -1} gives
  // x0 = 0 and x1 = -1. Raising the end to the start makes it empty, where a negative side would
  // turn into a huge cell count.
  box_.x1 = std::max(box_.x1, box_.x0);
  box_.y1 = std::max(box_.y1, box_.y0);
  cells_.assign(static_cast<std::size_t>(box_.x1 - box_.x0) *
                    static_cast<std::size_t>(box_.y1 - box_.y0),
                Cell{});
  pending_.clear();
  pending_places_.clear();
  drawn_ = 0;
}

// With width 90 and first row 10, pixel (2, 11) has offset (1 * 90 + 2) * 3 = 276.
std::uint32_t StampRecorder::OffsetOf(int x, int y) const {
  return static_cast<std::uint32_t>((static_cast<std::size_t>(y - first_row_) *
                                         static_cast<std::size_t>(width_) +
                                     static_cast<std::size_t>(x)) *
                                    3);
}

void StampRecorder::BlendGlyph(int x, int y, const Glyph& square, Rgb colour) {
  const int size = square.size;
  if (square.coverage.size() <
      static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {
    return;
  }
  const Box reach = SquareBox(x, y, square);
  const int col0 = std::max(reach.x0, box_.x0) - x;
  const int col1 = std::min(reach.x1, box_.x1) - x;
  const int row0 = std::max(reach.y0, box_.y0) - y;
  const int row1 = std::min(reach.y1, box_.y1) - y;
  for (int row = row0; row < row1; ++row) {
    const std::uint8_t* weights =
        square.coverage.data() +
        static_cast<std::size_t>(row) * static_cast<std::size_t>(size);
    for (int col = col0; col < col1; ++col) {
      const Weight weight = weights[col];
      if (weight == 0) continue;
      ++drawn_;
      Cell& cell = CellAt(x + col, y + row);
      if (weight == kSolid) {
        // A solid weight hides whatever lay below, so the cell's earlier colour and any pending
        // blends of this pixel stop counting.
        cell = Cell{true, colour};
      } else if (cell.set) {
        cell.colour = Blend(cell.colour, colour, weight);
      } else {
        pending_.push_back({OffsetOf(x + col, y + row), colour, weight});
        pending_places_.push_back({x + col, y + row});
      }
    }
  }
}

Stamp StampRecorder::Finish() {
  Stamp stamp;
  // A blend before its pixel was set no longer matters; one after it was
  // folded into the set colour.
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Pixel p = pending_places_[i];
    if (!CellAt(p.x, p.y).set) stamp.blends_.push_back(pending_[i]);
  }
  // Blends of one pixel keep their order; different pixels commute.
  std::stable_sort(stamp.blends_.begin(), stamp.blends_.end(),
                   [](const Stamp::Blend& a, const Stamp::Blend& b) {
                     return a.offset < b.offset;
                   });
  const int width = box_.x1 - box_.x0;
  // An empty box has no cells, so there is none whose address the loop could take.
  if (width == 0) return stamp;
  for (int y = box_.y0; y < box_.y1; ++y) {
    const Cell* cells = &CellAt(box_.x0, y);
    for (int x = 0; x < width;) {
      if (!cells[x].set) {
        ++x;
        continue;
      }
      Stamp::Run run{box_.x0 + x, y, 0, stamp.colours_.size()};
      for (; x < width && cells[x].set; ++x, ++run.count) {
        stamp.colours_.insert(
            stamp.colours_.end(),
            {cells[x].colour.r, cells[x].colour.g, cells[x].colour.b});
      }
      stamp.runs_.push_back(run);
    }
  }
  return stamp;
}

}  // namespace picture
