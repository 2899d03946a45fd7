#include "picture/stamp.h"

#include <algorithm>
#include <cstring>
#include <limits>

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

void StampRecorder::SetText(Pixel anchor, Rgb colour) {
  anchor_ = anchor;
  text_colour_ = colour;
}

void StampRecorder::Blend(const text::GlyphSquare& square) {
  if (square.coverage.size() < static_cast<std::size_t>(square.size) *
                                   static_cast<std::size_t>(square.size)) {
    return;
  }
  for (int row = 0; row < square.size; ++row) {
    for (int col = 0; col < square.size; ++col) {
      Add(anchor_.x + square.x + col, anchor_.y + square.y + row, text_colour_,
          square.coverage[static_cast<std::size_t>(row * square.size + col)]);
    }
  }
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
  const int width = x1 - x0 + 1;
  const auto cell_of = [&](const Op& op) {
    return static_cast<std::size_t>(op.y - y0) *
               static_cast<std::size_t>(width) +
           static_cast<std::size_t>(op.x - x0);
  };
  // Replays the calls on a grid that knows, per pixel, the colour it ends
  // in once something set it; blends before that no longer matter.
  cells_.assign(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(y1 - y0 + 1),
      Cell{});
  std::vector<Cell>& cells = cells_;
  for (const Op& op : ops_) {
    Cell& cell = cells[cell_of(op)];
    if (op.weight == kSolid) {
      cell = Cell{true, op.colour};
    } else if (cell.set) {
      cell.colour = picture::Blend(cell.colour, op.colour, op.weight);
    }
  }
  for (const Op& op : ops_) {
    if (!cells[cell_of(op)].set) {
      const auto offset = static_cast<std::uint32_t>(
          (static_cast<std::size_t>(op.y - first_row_) *
               static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(op.x)) *
          3);
      stamp.blends_.push_back({offset, op.colour, op.weight});
    }
  }
  // Blends of one pixel keep their order; different pixels commute.
  std::stable_sort(stamp.blends_.begin(), stamp.blends_.end(),
                   [](const Stamp::Blend& a, const Stamp::Blend& b) {
                     return a.offset < b.offset;
                   });
  for (int y = y0; y <= y1; ++y) {
    const Cell* row = &cells[static_cast<std::size_t>(y - y0) *
                             static_cast<std::size_t>(width)];
    for (int x = 0; x < width;) {
      if (!row[x].set) {
        ++x;
        continue;
      }
      Stamp::Run run{x0 + x, y, 0, stamp.colours_.size()};
      for (; x < width && row[x].set; ++x, ++run.count) {
        stamp.colours_.insert(
            stamp.colours_.end(),
            {row[x].colour.r, row[x].colour.g, row[x].colour.b});
      }
      stamp.runs_.push_back(run);
    }
  }
  return stamp;
}

}  // namespace picture
