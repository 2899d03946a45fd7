#include "picture/draw_cache.h"

#include <functional>
#include <utility>

#include "picture/element.h"

namespace picture {
namespace {

// A node element gets its stamp when it is drawn for this many times. A
// stamp costs several plain draws to record, and pays only for an element
// that keeps coming back. BM_Layers, CPU time against no stamps at all:
// after 4 draws random-1000-3-400 (48 loops) took 16 % longer and ring-200
// (401 loops) 3 times less; after 8, 7 % longer and still 3 times less;
// after 16, 1 % longer but ring-200 10 % slower than after 4.
constexpr int kDrawsBeforeStamp = 8;
// Loops draw the same links again and again; a link drawn this often keeps
// its pixels as a mask. Making one costs a tracing, which the draw that
// makes it would spend anyway, and replaying it skips the tracing: so it
// pays from the second draw on (callgrind, one draw_image of
// complete-12-300: 3.05 G instructions without masks, 2.78 G with).
constexpr int kDrawsBeforeMask = 2;
// A run of node elements drawn this often is composed into one stamp.
// Composing reads every stamp of the run, so only a run that keeps coming
// back repays it; ring-200 composes each loop's run once and replays it
// hundreds of times (callgrind: 1.96 G instructions without sequence
// stamps, 1.11 G with).
constexpr int kDrawsBeforeComposite = 4;

// A link's ends and width in one number, distinct for the links between
// pixels of any canvas this size.
std::uint64_t PackLink(Pixel a, Pixel b, int width) {
  std::uint64_t packed = 0;
  for (const int part : {a.x, a.y, b.x, b.y}) {
    packed = packed << 14 | (static_cast<std::uint64_t>(part) & 0x3fffU);
  }
  return packed << 8 | (static_cast<std::uint64_t>(width) & 0xffU);
}

}  // namespace

DrawCache::DrawCache(DrawCacheLimits limits) : limits_(limits) {}

void DrawCache::Flush(Raster& raster) {
  if (pending_.empty()) return;
  SequenceUse* use = nullptr;
  if (const auto found = sequences_.find(pending_); found != sequences_.end()) {
    use = &found->second;
  } else if (sequence_bytes_ < limits_.sequence_bytes) {
    sequence_bytes_ += pending_.size() * sizeof(Element*);
    use = &sequences_[pending_];
  }
  if (use != nullptr && !use->stamp && !use->plain &&
      ++use->draws >= kDrawsBeforeComposite &&
      stamp_bytes_ < limits_.stamp_bytes) {
    Compose(*use, raster);
  }
  if (use != nullptr && use->stamp) {
    use->stamp->Apply(raster);
    ++sequences_replayed_;
  } else {
    // A stamp replays its blends one pixel at a time, which costs more than
    // drawing the element: an element's own stamp serves only to compose.
    for (const Element* element : pending_) {
      const auto& [key, use_of_element] = *element;
      PaintElement(key.centre, key.colour, use_of_element.glyphs, raster);
    }
  }
  pending_.clear();
}

void DrawCache::Compose(SequenceUse& use, const Raster& raster) {
  std::vector<const Stamp*> stamps;
  stamps.reserve(pending_.size());
  for (const Element* element : pending_) {
    stamps.push_back(element->second.stamp.get());
  }
  // Composing pays where the elements overlap, as a ring's neighbours do,
  // and the composite folds what later ones paint over; elements apart
  // (complete-12-300's twelve nodes) leave it as large as its parts, and
  // replaying it costs more than drawing them. Callgrind, one run each:
  // complete-12-300 2.76 G instructions when it composes such runs, 2.50 G
  // with no stamps at all; ring-200 1.01 G composing, 2.27 G without.
  if (!recorder_.Overlap(stamps, raster)) {
    use.plain = true;
    return;
  }
  auto composite = std::make_unique<Stamp>(recorder_.Compose(stamps, raster));
  KeepWithinBudget(std::move(composite), use.stamp);
}

std::size_t DrawCache::SequenceHash::operator()(
    const std::vector<Element*>& sequence) const {
  std::size_t hash = sequence.size();
  for (const Element* element : sequence) {
    hash = Fingerprint(hash ^ std::hash<const Element*>{}(element));
  }
  return hash;
}

void DrawCache::Line(Pixel a, Pixel b, int width, Rgb colour, Raster& raster) {
  Flush(raster);
  if (!limits_.enabled) {
    DrawStroke(Stroke(a, b, width), colour, raster);
    return;
  }
  const LineKey key{a, b, width};
  // A link seen for the first time has no record yet.
  LineUse* use = nullptr;
  if (seen_.SeenBefore(Fingerprint(LineKeyHash{}(key)))) {
    const auto [found, added] = lines_.try_emplace(key);
    use = &found->second;
    if (added) use->draws = 1;
  }
  if (use != nullptr && use->mask) {
    Blitter(raster).Paint(*use->mask, 0, 0, colour);
    return;
  }
  if (use == nullptr || ++use->draws < kDrawsBeforeMask ||
      mask_bytes_ >= limits_.mask_bytes) {
    DrawStroke(Stroke(a, b, width), colour, raster);
    return;
  }
  use->mask = std::make_unique<Mask>();
  LineMask(a, b, width, *use->mask);
  mask_bytes_ += use->mask->runs.capacity() * sizeof(Mask::Run) +
                 use->mask->edges.capacity() * sizeof(Mask::Edge);
  Blitter(raster).Paint(*use->mask, 0, 0, colour);
}

std::size_t DrawCache::LineKeyHash::operator()(const LineKey& key) const {
  return PackLink(key.a, key.b, key.width);
}

void DrawCache::NodeElement(Pixel centre, std::string_view label,
                            std::span<const Glyph> glyphs, Rgb disc_colour,
                            Raster& raster) {
  if (!limits_.enabled) {
    PaintElement(centre, disc_colour, glyphs, raster);
    return;
  }
  ElementKey key{centre, disc_colour, std::string(label)};
  // An element seen for the first time has no record yet.
  Element* element = nullptr;
  if (seen_.SeenBefore(Fingerprint(~ElementKeyHash{}(key)))) {
    const auto [found, added] = elements_.try_emplace(std::move(key));
    element = &*found;
    if (added) element->second.draws = 1;
  }
  ElementUse* const use = element != nullptr ? &element->second : nullptr;
  if (use != nullptr && use->stamp) {
    if (pending_.size() >= limits_.max_pending) Flush(raster);
    pending_.push_back(element);
    return;
  }
  Flush(raster);
  // Recording a stamp costs several plain draws, and most elements of a
  // large graph are drawn once or twice: only an element that keeps coming
  // back gets one.
  if (use == nullptr || ++use->draws < kDrawsBeforeStamp ||
      stamp_bytes_ >= limits_.stamp_bytes) {
    PaintElement(centre, disc_colour, glyphs, raster);
    return;
  }
  recorder_.Start(raster);
  PaintElement(centre, disc_colour, glyphs, recorder_);
  auto stamp = std::make_unique<Stamp>(recorder_.Finish());
  PaintElement(centre, disc_colour, glyphs, raster);
  KeepWithinBudget(std::move(stamp), use->stamp);
  if (use->stamp) use->glyphs.assign(glyphs.begin(), glyphs.end());
}

void DrawCache::KeepWithinBudget(std::unique_ptr<Stamp> stamp,
                                 std::unique_ptr<Stamp>& kept) {
  if (stamp_bytes_ + stamp->bytes() <= limits_.stamp_bytes) {
    stamp_bytes_ += stamp->bytes();
    kept = std::move(stamp);
    return;
  }
  // The budget is spent: recording more stamps that do not fit would cost
  // several plain draws each time the element comes back.
  stamp_bytes_ = limits_.stamp_bytes;
}

std::size_t DrawCache::ElementKeyHash::operator()(const ElementKey& key) const {
  const std::uint64_t place = static_cast<std::uint64_t>(key.centre.x) << 40 |
                              static_cast<std::uint64_t>(key.centre.y) << 24 |
                              std::uint64_t{key.colour.r} << 16 |
                              std::uint64_t{key.colour.g} << 8 | key.colour.b;
  return Fingerprint(place) ^ std::hash<std::string>{}(key.label);
}

}  // namespace picture
