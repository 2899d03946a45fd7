#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "picture/raster.h"
#include "picture/seen_set.h"
#include "picture/shapes.h"

namespace picture {

// Draws links onto a raster as DrawStroke would, painting the ones that
// come back from a mask of their pixels instead of tracing them again.
//
// Loops draw the same links over and over: complete-12-1000 paints 74 000
// loop links from 120 masks. Most links of a large graph are drawn once, so
// a link gets a record only when it comes back, and a mask when it comes
// back again; masks keep within a memory budget, beyond which links are
// traced.
class LinkCache {
 public:
  // The stroke of `width` from `a` to `b`.
  void Line(Pixel a, Pixel b, int width, Rgb colour, Raster& raster);

 private:
  struct LineKey {
    Pixel a;
    Pixel b;
    int width = 0;
    friend bool operator==(const LineKey&, const LineKey&) = default;
  };
  struct LineKeyHash {
    std::size_t operator()(const LineKey& key) const;
  };
  struct LineUse {
    int draws = 0;
    std::unique_ptr<Mask> mask;
  };

  std::unordered_map<LineKey, LineUse, LineKeyHash> lines_;
  std::size_t mask_bytes_ = 0;
  // Links drawn once so far.
  SeenSet seen_;
};

}  // namespace picture
