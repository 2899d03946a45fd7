#include "picture/culler.h"

#include <algorithm>
#include <cstdlib>

#include "picture/element.h"
#include "picture/fingerprint.h"
#include "picture/shapes.h"

namespace picture {
namespace {

// Culling pays where many links lie under later shapes: where links new to
// the record (not drawn a moment before) paint the graph's rows this many
// times over, or where links short enough to lie under the discs at their
// ends paint them kShortOverdraw times over. Links drawn again and again, as
// the loops of a small graph draw them, hide nothing but cost a test each.
// Callgrind, picture stage (picture_bench --cold W cull_on|cull_off), real
// fonts, AMD EPYC, instructions culled / not (new links' overdraw, short
// links'): random-300-3-4000 (6.0, 0.3) 1.55 G / 1.47 G; random-1000-3-400
// (10, 0.05) 325 M / 226 M; random-1000-5-3000 (24, 0.5) 1.37 G / 1.54 G;
// random-10000-3-40 (86, 0.4) 515 M / 1080 M; complete-12-1000 (0.9, 0)
// 7.01 G / 6.88 G; ring-200 (0.2, 7.7) 749 M / 1010 M; ring-500 (2.6, 22)
// 3.14 G / 4.12 G.
constexpr std::uint64_t kNewOverdraw = 16;
constexpr std::uint64_t kShortOverdraw = 2;
// Both discs' solid pixels reach 30 pixels from their centres: a stroke up
// to 56 pixels long and 5 wide lies within them.
constexpr int kShortLink = 56;
// Centres lie within the record's 1024 x 1024 pixels.
constexpr std::size_t kCentreSide = 1024;
constexpr std::size_t kCentres = kCentreSide * kCentreSide;
// 32 KiB: room for the links of a loop over thousands of nodes.
constexpr std::size_t kHiddenSlots = 4096;

}  // namespace

bool Culler::Pays(const Record& record, int rows) {
  const auto area = static_cast<std::uint64_t>(kCanvasWidth) *
                    static_cast<std::uint64_t>(rows);
  std::uint64_t new_area = 0;
  std::uint64_t short_area = 0;
  // Links met a moment before, by fingerprint; a link sharing a slot only
  // counts as new again.
  hidden_geometries_.assign(kHiddenSlots, 0);
  for (std::size_t shape = 0; shape < record.size(); ++shape) {
    if (record.IsElement(shape) || record.IsRunBoundary(shape)) continue;
    const Record::Link link = record.LinkAt(shape);
    const int dx = link.b.x - link.a.x;
    const int dy = link.b.y - link.a.y;
    const auto painted = static_cast<std::uint64_t>(
        (std::abs(dx) + std::abs(dy) + 1) * link.width);
    if (dx * dx + dy * dy <= kShortLink * kShortLink) {
      short_area += painted;
      if (short_area >= kShortOverdraw * area) return true;
    }
    const std::uint64_t geometry = record.LinkGeometry(shape);
    std::uint64_t& met =
        hidden_geometries_[Fingerprint(geometry) & (kHiddenSlots - 1)];
    if (met == geometry) continue;
    met = geometry;
    new_area += painted;
    if (new_area >= kNewOverdraw * area) return true;
  }
  return false;
}

void Culler::Cull(CullMode mode, int rows, Record& record) {
  if (record.empty() || mode == CullMode::kOff ||
      (mode == CullMode::kAuto && !Pays(record, rows))) {
    return;
  }
  if (!cover_) cover_.emplace(kCanvasWidth, rows);
  cover_->Clear();
  links_covered_.Clear();
  discs_covered_.assign(kCentres, false);
  hidden_.assign(record.size(), false);
  // No link has width 0, so no geometry is 0: 0 marks a free slot.
  hidden_geometries_.assign(kHiddenSlots, 0);
  // Every element's place has kElement set, so none is 0.
  hidden_places_.assign(kHiddenSlots, 0);
  shown_places_.assign(kHiddenSlots, Shown{});
  // Generation 0 marks a free slot.
  cover_generation_ = 1;
  for (std::size_t shape = record.size(); shape-- > 0;) {
    if (record.IsElement(shape)) {
      const std::uint64_t place = record.ElementPlace(shape);
      const std::size_t slot = Fingerprint(place) & (kHiddenSlots - 1);
      std::uint64_t& found_at = hidden_places_[slot];
      Shown& shown = shown_places_[slot];
      const bool shows_still =
          shown.place == place && shown.generation == cover_generation_;
      // A hidden element's solid pixels are covered already.
      if (!shows_still && (found_at == place || HidesElement(record, shape))) {
        hidden_[shape] = true;
        found_at = place;
      } else {
        CoverDisc(record.ElementAt(shape).centre);
        shown = {place, cover_generation_};
      }
      continue;
    }
    const std::uint64_t geometry = record.LinkGeometry(shape);
    std::uint64_t& found_hidden =
        hidden_geometries_[Fingerprint(geometry) & (kHiddenSlots - 1)];
    if (found_hidden == geometry) {
      hidden_[shape] = true;
      continue;
    }
    const Record::Link link = record.LinkAt(shape);
    if (cover_->HidesStroke(link.a, link.b, link.width)) {
      hidden_[shape] = true;
      found_hidden = geometry;
      continue;
    }
    CoverLink(record, shape);
  }
  record.Remove(hidden_);
}

bool Culler::HidesElement(const Record& record, std::size_t shape) {
  const Record::Element element = record.ElementAt(shape);
  const Glyph& disc = NodeDiscSquare();
  const Pixel centre = element.centre;
  const Pixel corner{centre.x + disc.x, centre.y + disc.y};
  const std::vector<RowReach>& disc_reach = disc.runs->reach;
  // Most elements show: their disc's top, bottom and widest rows, with its
  // leftmost and rightmost pixels, tell most of them in a few words.
  const RowReach& widest = disc_reach[disc_reach.size() / 2];
  for (const RowReach& row : {disc_reach.front(), widest, disc_reach.back()}) {
    if (!cover_->CoversRow(corner.y + row.y, corner.x + row.x0,
                           corner.x + row.x1)) {
      return false;
    }
  }
  if (!cover_->HidesRows(corner, disc_reach)) return false;
  record.Squares(element.label, squares_);
  const Pixel anchor = LabelAnchor(centre);
  for (const Glyph& square : squares_) {
    if (!cover_->HidesRows({anchor.x + square.x, anchor.y + square.y},
                           square.runs->reach)) {
      return false;
    }
  }
  return true;
}

// Only solid strokes and discs count: covering labels too would find more
// hidden, but costs more than drawing them.
void Culler::CoverLink(const Record& record, std::size_t shape) {
  if (links_covered_.SeenBefore(Fingerprint(record.LinkGeometry(shape)))) {
    return;
  }
  ++cover_generation_;
  const Record::Link link = record.LinkAt(shape);
  StrokeSolidRuns(link.a, link.b, link.width, runs_);
  for (const SolidRun& run : runs_) cover_->CoverRun(run.y, run.x0, run.x1);
}

void Culler::CoverDisc(Pixel centre) {
  const auto place = static_cast<std::size_t>(centre.y) * kCentreSide +
                     static_cast<std::size_t>(centre.x);
  if (discs_covered_[place]) return;
  discs_covered_[place] = true;
  ++cover_generation_;
  for (const SolidRun& run : NodeDiscRuns()) {
    cover_->CoverRun(centre.y + run.y, centre.x + run.x0, centre.x + run.x1);
  }
}

}  // namespace picture
