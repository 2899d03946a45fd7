#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/glyph_runs.h"
#include "picture/pixel.h"
#include "picture/style.h"

namespace picture {

// Blends the runs of glyph squares (GlyphRuns) into pixel rows: solid
// runs are written, blended runs go through the blend rule of BlendPixel
// 16 bytes at a time where the CPU allows, chosen at run time so that the
// program stays portable. Raster::BlendSquare's byte-by-byte rule reads
// every byte of a square, mostly zeros: against it a report glyph takes
// 924 instructions instead of 7 395 with AVX2 (3 523 on the portable path)
// and a label glyph 1 888 instead of 12 033 (bench/glyph_bench, under
// callgrind); complete-12-300 spends 3.4 % of its instructions on glyphs
// instead of 21 %. Pixels are the same on every path (glyph_blend_test).

// Vector blends work on whole 16-byte blocks: the block holding a span's
// last pixel may read and rewrite, unchanged, up to this many bytes past
// it. A raster's pixel memory reaches this far past its last row.
inline constexpr std::size_t kGlyphBlendReach = 16;

// Where a square's runs land in a raster's pixel memory, and which of its
// rows and columns show.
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
};

// Puts the runs of a glyph square into `target` in `colour` on `path`.
// REQUIRES: CpuRuns(path); the pixel memory reaches
// kGlyphBlendReach bytes past the last pixel that shows.
void BlendGlyphRuns(const GlyphRuns& runs, const SquareTarget& target,
                    Rgb colour, BlendPath path);

}  // namespace picture
