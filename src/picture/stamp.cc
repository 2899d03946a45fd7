#include "picture/stamp.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace picture {

void Stamp::Apply(Raster& raster) const {
  for (const Run& run : runs_) {
    std::memcpy(raster.MutableRow(run.y).data() + 3 * run.x,
                colours_.data() + run.offset,
                3 * static_cast<std::size_t>(run.count));
  }
  if (blends_.empty()) return;
  std::uint8_t* const first_row = raster.MutableRow(raster.first_row()).data();
  for (const Blend& blend : blends_) {
    BlendPixel(first_row + blend.offset, blend.colour, blend.weight);
  }
}

std::size_t Stamp::bytes() const {
  return sizeof(Stamp) + runs_.capacity() * sizeof(Run) + colours_.capacity() +
         blends_.capacity() * sizeof(Blend);
}

void StampRecorder::Start(const Raster& raster) {
  width_ = raster.width();
  first_row_ = raster.first_row();
  end_row_ = raster.end_row();
  ops_.clear();
}

void StampRecorder::Add(int x, int y, Rgb colour, Weight weight) {
  if (weight == 0 || x < 0 || x >= width_ || y < first_row_ || y >= end_row_) {
    return;
  }
  ops_.push_back({x, y, colour, weight});
}

void StampRecorder::Paint(const Mask& mask, int dx, int dy, Rgb colour) {
  for (const Mask::Run& run : mask.runs) {
    for (int x = run.x0; x < run.x1; ++x) {
      Add(x + dx, run.y + dy, colour, kSolid);
    }
  }
  for (const Mask::Edge& edge : mask.edges) {
    Add(edge.x + dx, edge.y + dy, colour, edge.weight);
  }
}

void StampRecorder::BlendGlyph(int x, int y, const Glyph& square, Rgb colour) {
  const int size = square.size;
  const std::span<const std::uint8_t> weights = square.coverage;
  if (weights.size() <
      static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {
    return;
  }
  for (int row = 0; row < size; ++row) {
    for (int col = 0; col < size; ++col) {
      Add(x + col, y + row, colour,
          weights[static_cast<std::size_t>(row * size + col)]);
    }
  }
}

void StampRecorder::ClearCells(int x0, int y0, int x1, int y1) {
  cells_x0_ = x0;
  cells_y0_ = y0;
  cells_width_ = x1 - x0 + 1;
  cells_height_ = y1 - y0 + 1;
  cells_.assign(static_cast<std::size_t>(cells_width_) *
                    static_cast<std::size_t>(cells_height_),
                Cell{});
}

void StampRecorder::EmitCells(Stamp& stamp) {
  // A blend before a pixel is set no longer matters; one after it was
  // folded into the set colour.
  for (const Stamp::Blend& blend : pending_) {
    const Pixel p = PlaceOf(blend.offset);
    if (!CellAt(p.x, p.y).set) stamp.blends_.push_back(blend);
  }
  // Blends of one pixel keep their order; different pixels commute.
  std::stable_sort(stamp.blends_.begin(), stamp.blends_.end(),
                   [](const Stamp::Blend& a, const Stamp::Blend& b) {
                     return a.offset < b.offset;
                   });
  for (int row = 0; row < cells_height_; ++row) {
    const Cell* cells = &cells_[static_cast<std::size_t>(row) *
                                static_cast<std::size_t>(cells_width_)];
    for (int x = 0; x < cells_width_;) {
      if (!cells[x].set) {
        ++x;
        continue;
      }
      Stamp::Run run{cells_x0_ + x, cells_y0_ + row, 0, stamp.colours_.size()};
      for (; x < cells_width_ && cells[x].set; ++x, ++run.count) {
        stamp.colours_.insert(
            stamp.colours_.end(),
            {cells[x].colour.r, cells[x].colour.g, cells[x].colour.b});
      }
      stamp.runs_.push_back(run);
    }
  }
}

std::uint32_t StampRecorder::OffsetOf(int x, int y) const {
  return static_cast<std::uint32_t>((static_cast<std::size_t>(y - first_row_) *
                                         static_cast<std::size_t>(width_) +
                                     static_cast<std::size_t>(x)) *
                                    3);
}

Pixel StampRecorder::PlaceOf(std::uint32_t offset) const {
  const std::uint32_t pixel = offset / 3;
  const auto width = static_cast<std::uint32_t>(width_);
  return Pixel{static_cast<int>(pixel % width),
               first_row_ + static_cast<int>(pixel / width)};
}

Stamp StampRecorder::Finish() {
  Stamp stamp;
  if (ops_.empty()) return stamp;
  int x0 = std::numeric_limits<int>::max(), y0 = x0;
  int x1 = std::numeric_limits<int>::min(), y1 = x1;
  for (const Op& op : ops_) {
    x0 = std::min(x0, op.x);
    x1 = std::max(x1, op.x);
    y0 = std::min(y0, op.y);
    y1 = std::max(y1, op.y);
  }
  ClearCells(x0, y0, x1, y1);
  // Replays the calls on a grid that knows, per pixel, the colour it ends
  // in once something set it.
  pending_.clear();
  for (const Op& op : ops_) {
    Cell& cell = CellAt(op.x, op.y);
    if (op.weight == kSolid) {
      cell = Cell{true, op.colour};
    } else if (cell.set) {
      cell.colour = picture::Blend(cell.colour, op.colour, op.weight);
    } else {
      pending_.push_back({OffsetOf(op.x, op.y), op.colour, op.weight});
    }
  }
  EmitCells(stamp);
  return stamp;
}

StampRecorder::Extent StampRecorder::ExtentOf(
    std::span<const Stamp* const> stamps) const {
  Extent extent;
  const auto extend = [&](int x, int y) {
    extent.x0 = std::min(extent.x0, x);
    extent.x1 = std::max(extent.x1, x);
    extent.y0 = std::min(extent.y0, y);
    extent.y1 = std::max(extent.y1, y);
  };
  for (const Stamp* stamp : stamps) {
    for (const Stamp::Run& run : stamp->runs_) {
      extend(run.x, run.y);
      extend(run.x + run.count - 1, run.y);
      extent.pixels += static_cast<std::size_t>(run.count);
    }
    for (const Stamp::Blend& blend : stamp->blends_) {
      const Pixel p = PlaceOf(blend.offset);
      extend(p.x, p.y);
    }
    extent.pixels += stamp->blends_.size();
  }
  return extent;
}

bool StampRecorder::Overlap(std::span<const Stamp* const> stamps,
                            const Raster& raster) {
  Start(raster);
  const Extent extent = ExtentOf(stamps);
  if (extent.x0 > extent.x1) return false;
  const auto box = static_cast<std::size_t>(extent.x1 - extent.x0 + 1) *
                   static_cast<std::size_t>(extent.y1 - extent.y0 + 1);
  return extent.pixels > box;
}

Stamp StampRecorder::Compose(std::span<const Stamp* const> stamps,
                             const Raster& raster) {
  Start(raster);
  Stamp composite;
  const Extent extent = ExtentOf(stamps);
  if (extent.x0 > extent.x1) return composite;
  ClearCells(extent.x0, extent.y0, extent.x1, extent.y1);
  pending_.clear();
  for (const Stamp* stamp : stamps) {
    for (const Stamp::Run& run : stamp->runs_) {
      const std::uint8_t* colour = stamp->colours_.data() + run.offset;
      Cell* cell = &CellAt(run.x, run.y);
      for (int i = 0; i < run.count; ++i, colour += 3) {
        cell[i] = Cell{true, Rgb{colour[0], colour[1], colour[2]}};
      }
    }
    for (const Stamp::Blend& blend : stamp->blends_) {
      const Pixel p = PlaceOf(blend.offset);
      Cell& cell = CellAt(p.x, p.y);
      if (cell.set) {
        cell.colour = picture::Blend(cell.colour, blend.colour, blend.weight);
      } else {
        pending_.push_back(blend);
      }
    }
  }
  EmitCells(composite);
  return composite;
}

}  // namespace picture
