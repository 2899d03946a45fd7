#include "picture/draw_cache.h"

#include <functional>
#include <utility>

#include "picture/surface.h"

namespace picture {
namespace {

// Stamps of repeated node elements may hold this much memory in all.
constexpr std::size_t kStampBudget = std::size_t{32} << 20;
// A node element gets its stamp when it is drawn for this many times.
constexpr int kDrawsBeforeStamp = 4;
// Loops draw the same links again and again; a link drawn this often keeps
// its pixels as a mask, within this much memory in all.
constexpr int kDrawsBeforeMask = 2;
constexpr std::size_t kMaskBudget = std::size_t{32} << 20;

// A sequence of node elements drawn this often is composed into one stamp.
constexpr int kDrawsBeforeComposite = 4;
// Node elements held back at most, and memory for remembering sequences.
constexpr std::size_t kMaxPending = 4096;
constexpr std::size_t kSequenceBudget = std::size_t{4} << 20;

}  // namespace

DrawCache::DrawCache()
    : disc_(DiscMask(kDiscRadius)), disc_rows_(kDiscRadius) {}

void DrawCache::DrawPlain(Pixel centre,
                          std::span<const text::GlyphSquare> glyphs,
                          Rgb disc_colour, const TileClip* clip,
                          Raster& raster) {
  const Pixel anchor = LabelAnchor(centre);
  if (clip == nullptr) {
    raster.Paint(disc_, centre.x, centre.y, disc_colour);
    RasterSink sink(raster, anchor, kTextColour);
    for (const text::GlyphSquare& glyph : glyphs) sink.Blend(glyph);
    return;
  }
  disc_rows_.Paint(centre, disc_colour, *clip, raster);
  // A glyph square is drawn whole or not at all: blending a whole square
  // costs less than finding which of its tiles show.
  RasterSink sink(raster, anchor, kTextColour);
  for (const text::GlyphSquare& glyph : glyphs) {
    const int x = anchor.x + glyph.x;
    const int y = anchor.y + glyph.y;
    if (!clip->HidesAll(std::max(x, 0), std::max(y, 0), x + glyph.size,
                        y + glyph.size)) {
      sink.Blend(glyph);
    }
  }
}

void DrawCache::Flush(Raster& raster) {
  if (pending_.empty()) return;
  SequenceUse* use = nullptr;
  if (const auto found = sequences_.find(pending_); found != sequences_.end()) {
    use = &found->second;
  } else if (sequence_bytes_ < kSequenceBudget) {
    sequence_bytes_ += pending_.size() * sizeof(ElementUse*);
    use = &sequences_[pending_];
  }
  if (use != nullptr && !use->stamp && ++use->draws >= kDrawsBeforeComposite &&
      stamp_bytes_ < kStampBudget) {
    std::vector<const Stamp*> stamps;
    stamps.reserve(pending_.size());
    for (const ElementUse* element : pending_) {
      stamps.push_back(element->stamp.get());
    }
    auto composite = std::make_unique<Stamp>(recorder_.Compose(stamps, raster));
    if (stamp_bytes_ + composite->bytes() <= kStampBudget) {
      stamp_bytes_ += composite->bytes();
      use->stamp = std::move(composite);
    }
  }
  if (use != nullptr && use->stamp) {
    use->stamp->Apply(raster);
  } else {
    for (const ElementUse* element : pending_) element->stamp->Apply(raster);
  }
  pending_.clear();
}

std::size_t DrawCache::SequenceHash::operator()(
    const std::vector<ElementUse*>& sequence) const {
  std::size_t hash = sequence.size();
  for (const ElementUse* element : sequence) {
    hash = hash * 1000003u ^ std::hash<const ElementUse*>{}(element);
  }
  return hash;
}

void DrawCache::Line(Pixel a, Pixel b, int width, Rgb colour, Raster& raster) {
  Flush(raster);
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

std::size_t DrawCache::LineKeyHash::operator()(const LineKey& key) const {
  return PackLink(key.a, key.b, key.width);
}

std::uint64_t PackLink(Pixel a, Pixel b, int width) {
  std::uint64_t packed = 0;
  for (const int part : {a.x, a.y, b.x, b.y}) {
    packed = packed << 14 | (static_cast<std::uint64_t>(part) & 0x3fffU);
  }
  return packed << 8 | (static_cast<std::uint64_t>(width) & 0xffU);
}

void DrawCache::NodeElement(Pixel centre, std::string_view label,
                            std::span<const text::GlyphSquare> glyphs,
                            Rgb disc_colour, const TileClip* clip,
                            Raster& raster) {
  ElementKey key{centre, disc_colour, std::string(label)};
  // An element seen for the first time has no record yet.
  ElementUse* use = nullptr;
  if (seen_.Insert(Fingerprint(~ElementKeyHash{}(key)))) {
    const auto [found, added] = elements_.try_emplace(std::move(key));
    use = &found->second;
    if (added) use->draws = 1;
  }
  if (use != nullptr && use->stamp) {
    if (pending_.size() >= kMaxPending) Flush(raster);
    pending_.push_back(use);
    return;
  }
  Flush(raster);
  // Recording a stamp costs several plain draws, and most elements of a
  // large graph are drawn once or twice: only an element that keeps coming
  // back gets one.
  if (use == nullptr || ++use->draws < kDrawsBeforeStamp ||
      stamp_bytes_ >= kStampBudget) {
    DrawPlain(centre, glyphs, disc_colour, clip, raster);
    return;
  }
  recorder_.Start(raster);
  recorder_.Paint(disc_, centre.x, centre.y, disc_colour);
  recorder_.SetText(LabelAnchor(centre), kTextColour);
  for (const text::GlyphSquare& glyph : glyphs) recorder_.Blend(glyph);
  auto stamp = std::make_unique<Stamp>(recorder_.Finish());
  stamp->Apply(raster);
  if (stamp_bytes_ + stamp->bytes() <= kStampBudget) {
    stamp_bytes_ += stamp->bytes();
    use->stamp = std::move(stamp);
  }
}

std::size_t DrawCache::ElementKeyHash::operator()(const ElementKey& key) const {
  const std::size_t place =
      static_cast<std::size_t>(key.centre.x) * 1000003u +
      static_cast<std::size_t>(key.centre.y) * 8191u +
      (static_cast<std::size_t>(key.colour.r) << 16 |
       static_cast<std::size_t>(key.colour.g) << 8 | key.colour.b);
  return place ^ std::hash<std::string>{}(key.label);
}

}  // namespace picture
