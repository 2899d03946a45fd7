#include "picture/raster.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace picture {
namespace {

// Rows and columns of a glyph square are counted in 16 bits.
constexpr std::int64_t kMaxSquareSide = 65536;

}  // namespace

Raster::Raster(int width, int rows, int first_row)
    : Raster(width, rows, first_row, /*zeroed=*/true) {}

Raster Raster::Unfilled(int width, int rows) {
  Raster raster(width, rows, 0, /*zeroed=*/false);
  // Glyph blends read the bytes past the last row and write them back.
  std::memset(raster.pixels_.data() + raster.RowOffset(raster.end_row()), 0,
              kGlyphBlendReach);
  return raster;
}

Raster::Raster(int width, int rows, int first_row, bool zeroed)
    : width_(width),
      rows_(rows),
      first_row_(first_row),
      pixels_(
          3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) +
              kGlyphBlendReach,
          zeroed) {}

void Raster::Scroll(int first_row) {
  const int kept = std::max(end_row() - first_row, 0);
  if (kept > 0 && first_row != first_row_) {
    std::memmove(
        pixels_.data(), PixelAt(0, first_row),
        3 * static_cast<std::size_t>(kept) * static_cast<std::size_t>(width_));
  }
  first_row_ = first_row;
}

void Raster::Fill(Rgb colour) {
  if (rows_ == 0) return;
  FillRow(first_row_, colour);
  const auto first = Row(first_row_);
  for (int y = first_row_ + 1; y < end_row(); ++y) {
    std::memcpy(PixelAt(0, y), first.data(), first.size());
  }
}

void Raster::FillRow(int y, Rgb colour) {
  const SolidFill fill(colour);
  fill(PixelAt(0, y), width_);
}

void Raster::Paint(const Mask& mask, int dx, int dy, Rgb colour) {
  const SolidFill fill(colour);
  for (const Mask::Run& run : mask.runs) {
    const int y = run.y + dy;
    if (y < first_row_ || y >= end_row()) continue;
    const int x0 = std::max(run.x0 + dx, 0);
    const int x1 = std::min(run.x1 + dx, width_);
    if (x0 < x1) fill(PixelAt(x0, y), x1 - x0);
  }
  for (const Mask::Edge& edge : mask.edges) {
    const int x = edge.x + dx;
    const int y = edge.y + dy;
    if (Contains(x, y)) BlendPixel(PixelAt(x, y), colour, edge.weight);
  }
}

void Raster::BlendSquare(int x, int y, int size,
                         std::span<const std::uint8_t> weights, Rgb colour) {
  const int row0 = std::max(y, first_row_);
  const int row1 = std::min(y + size, end_row());
  const int col0 = std::max(x, 0);
  const int col1 = std::min(x + size, width_);
  if (row0 >= row1 || col0 >= col1) return;
  if (weights.size() <
      static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {
    return;
  }
  const int count = col1 - col0;
  for (int row = row0; row < row1; ++row) {
    const std::uint8_t* in =
        weights.data() +
        static_cast<std::size_t>(row - y) * static_cast<std::size_t>(size) +
        static_cast<std::size_t>(col0 - x);
    std::uint8_t* out = PixelAt(col0, row);
    const auto put = [&](int i) {
      if (in[i] == kSolid) {
        SetPixel(out + 3 * i, colour);
      } else if (in[i] != 0) {
        BlendPixel(out + 3 * i, colour, in[i]);
      }
    };
    int i = 0;
    // Glyph squares are mostly empty: skip eight empty bytes at a time.
    for (; i + 8 <= count; i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, in + i, sizeof eight);
      if (eight == 0) continue;
      for (int k = i; k < i + 8; ++k) put(k);
    }
    for (; i < count; ++i) put(i);
  }
}

void Raster::BlendRuns(int x, int y, const GlyphRuns& runs, Rgb colour,
                       BlendPath path) {
  // Squares lie anywhere a text's anchor may put them: the visible part is
  // worked out in 64 bits and held to the rows and columns a square has.
  const auto in_square = [](std::int64_t at) {
    return static_cast<int>(std::clamp<std::int64_t>(at, 0, kMaxSquareSide));
  };
  const std::int64_t left = x;
  const std::int64_t top = y;
  const int row0 = in_square(first_row_ - top);
  const int row1 = in_square(end_row() - top);
  const int col0 = in_square(-left);
  const int col1 = in_square(width_ - left);
  if (row0 >= row1 || col0 >= col1) return;
  const SquareTarget target{.pixels = pixels_.data(),
                            .stride = RowBytes(),
                            .x = x,
                            .y = y - first_row_,
                            .row0 = row0,
                            .row1 = row1,
                            .col0 = col0,
                            .col1 = col1};
  BlendGlyphRuns(runs, target, colour, path);
}

void Raster::BlendGlyph(int x, int y, const Glyph& glyph, Rgb colour) {
  if (glyph.runs != nullptr) {
    BlendRuns(x, y, *glyph.runs, colour, FastestBlendPath());
    return;
  }
  BlendSquare(x, y, glyph.size, glyph.coverage, colour);
}

}  // namespace picture
