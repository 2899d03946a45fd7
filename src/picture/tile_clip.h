#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/raster.h"
#include "picture/shapes.h"

namespace picture {

// Which 8 x 8 tiles of a shape's box are left out when it is drawn: the
// ones whose every pixel a later shape paints solid. Drawing the rest
// gives the same picture, and costs what the tiles that show cost.
class TileClip {
 public:
  static constexpr int kTileShift = 3;
  static constexpr int kTile = 1 << kTileShift;

  // Tiles tile_x0 .. tile_x0 + columns - 1 of tile rows tile_y0 ..
  // tile_y0 + rows - 1.
  struct Box {
    int tile_x0 = 0;
    int tile_y0 = 0;
    int columns = 0;
    int rows = 0;
  };

  // `hidden` holds a bit per tile of `box`, row by row, set for the tiles
  // left out. Tiles outside the box are drawn.
  TileClip(const Box& box, const std::uint64_t* hidden)
      : box_(box), hidden_(hidden) {}

  [[nodiscard]] bool Hidden(int tile_x, int tile_y) const {
    const int column = tile_x - box_.tile_x0;
    const int row = tile_y - box_.tile_y0;
    if (column < 0 || column >= box_.columns || row < 0 || row >= box_.rows) {
      return false;
    }
    const auto bit = static_cast<std::size_t>(row * box_.columns + column);
    return (hidden_[bit >> 6] >> (bit & 63) & 1) != 0;
  }

  // Whether every tile holding pixels of the box x0 <= x < x1,
  // y0 <= y < y1 is left out.
  [[nodiscard]] bool HidesAll(int x0, int y0, int x1, int y1) const {
    if (x0 >= x1 || y0 >= y1) return true;
    for (int tile_y = y0 >> kTileShift; tile_y <= (y1 - 1) >> kTileShift;
         ++tile_y) {
      for (int tile_x = x0 >> kTileShift; tile_x <= (x1 - 1) >> kTileShift;
           ++tile_x) {
        if (!Hidden(tile_x, tile_y)) return false;
      }
    }
    return true;
  }

  // The stretches of pixels x0 <= x < x1 of tile row `tile_y` in tiles not
  // left out, neighbours merged: ranges[0 .. count - 1] as [begin, end).
  struct Shown {
    // A tile row of the canvas holds 100 tiles, so at most 50 stretches
    // apart: the list never runs out on it.
    static constexpr int kMost = 64;
    int count = 0;
    int ranges[kMost][2];
  };
  void ShownIn(int tile_y, int x0, int x1, Shown& shown) const {
    shown.count = 0;
    for (int tile_x = x0 >> kTileShift;
         x0 < x1 && tile_x <= (x1 - 1) >> kTileShift; ++tile_x) {
      if (Hidden(tile_x, tile_y)) continue;
      const int begin = std::max(x0, tile_x << kTileShift);
      const int end = std::min(x1, (tile_x + 1) << kTileShift);
      if (shown.count > 0 && shown.ranges[shown.count - 1][1] == begin) {
        shown.ranges[shown.count - 1][1] = end;
      } else if (shown.count < Shown::kMost) {
        shown.ranges[shown.count][0] = begin;
        shown.ranges[shown.count][1] = end;
        ++shown.count;
      } else {
        // Too scattered to list: all of the rest counts as shown, which only
        // draws more.
        shown.ranges[shown.count - 1][1] = x1;
        return;
      }
    }
  }

 private:
  Box box_;
  const std::uint64_t* hidden_;
};

// A disc mask by rows, for drawing any part of it: row dy (from -reach to
// reach) has its solid pixels from -half to half and its partly covered
// pixels listed in order of x.
class DiscRows {
 public:
  explicit DiscRows(int disc_radius);

  [[nodiscard]] int reach() const { return reach_; }

  // The disc around `centre` in `colour`, leaving out the tiles `clip`
  // hides: the same pixels as Raster::Paint of DiscMask elsewhere.
  void Paint(Pixel centre, Rgb colour, const TileClip& clip,
             Raster& raster) const;

 private:
  struct Row {
    // Solid from -half to half; none when half < 0.
    int half = -1;
    // Partly covered pixels of the row, in edges_.
    std::size_t first_edge = 0;
    std::size_t end_edge = 0;
  };
  struct Edge {
    int dx = 0;
    Weight weight = 0;
  };

  int reach_;
  std::vector<Row> rows_;
  std::vector<Edge> edges_;
};

}  // namespace picture
