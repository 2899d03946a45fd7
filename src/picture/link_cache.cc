#include "picture/link_cache.h"

#include <cstdint>

namespace picture {
namespace {

// A link drawn this often keeps its pixels as a mask, within this much
// memory in all.
constexpr int kDrawsBeforeMask = 2;
constexpr std::size_t kMaskBudget = std::size_t{32} << 20;

}  // namespace

void LinkCache::Line(Pixel a, Pixel b, int width, Rgb colour, Raster& raster) {
  const LineKey key{a, b, width};
  // A link seen for the first time has no record yet.
  LineUse* use = nullptr;
  if (seen_.Insert(Fingerprint(LineKeyHash{}(key)))) {
    const auto [found, added] = lines_.try_emplace(key);
    use = &found->second;
    if (added) use->draws = 1;
  }
  if (use != nullptr && use->mask) {
    raster.Paint(*use->mask, 0, 0, colour);
    return;
  }
  if (use == nullptr || ++use->draws < kDrawsBeforeMask ||
      mask_bytes_ >= kMaskBudget) {
    DrawStroke(Stroke(a, b, width), colour, raster);
    return;
  }
  use->mask = std::make_unique<Mask>();
  LineMask(a, b, width, *use->mask);
  mask_bytes_ += use->mask->runs.capacity() * sizeof(Mask::Run) +
                 use->mask->edges.capacity() * sizeof(Mask::Edge);
  raster.Paint(*use->mask, 0, 0, colour);
}

// The ends and width in one number, distinct for the pixels of any canvas
// this size.
std::size_t LinkCache::LineKeyHash::operator()(const LineKey& key) const {
  std::uint64_t packed = 0;
  for (const int part : {key.a.x, key.a.y, key.b.x, key.b.y}) {
    packed = packed << 14 | (static_cast<std::uint64_t>(part) & 0x3fffU);
  }
  return packed << 8 | (static_cast<std::uint64_t>(key.width) & 0xffU);
}

}  // namespace picture
