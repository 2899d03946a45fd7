#include "picture/culler.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "picture/element.h"
#include "picture/fingerprint.h"
#include "picture/shapes.h"

namespace picture {
namespace {

// Culling pays where many links lie under later shapes: where links new to the
// record (not drawn a moment before) paint the graph's rows kNewOverdraw times
// over, or where links short enough to lie under the discs at their ends paint
// them kShortOverdraw times over. It pays too where loops draw elements again
// at the place of one met a moment before, each copy hiding the one before, as
// long as the loops go over enough of the graph: where the copies' discs paint
// the rows kAgainOverdraw times over and new links kLoopsNewOverdraw times. A
// dozen nodes drawn again and again (complete-12) would save under 3 %, too
// little to run for. Callgrind, picture stage (picture_bench --cold W
// cull_on|cull_off), real fonts, AMD EPYC, instructions culled / not (overdraw
// of new links, short links, copies' discs): random-300-3-4000 (6.0, 0.3, 104)
// 1 329 M / 1 417 M; random-300-3-400 (3.6, 0.04, 9.3) 253 M / 196 M;
// random-1000-3-400 (10, 0.05, 6.5) 309 M / 214 M; random-1000-3-40 (8.7,
// 0.04, 0.2) 243 M / 136 M; complete-12-300 (0.9, 0, 128) 1 979 M / 2 018 M;
// complete-12-1000 (0.9, 0, 435) 6 557 M / 6 736 M; random-1000-5-3000 (24,
// 0.5, 115) 1 085 M / 1 472 M; random-10000-3-40 (86, 0.4, 0) 425 M / 1 014 M;
// ring-200 (0.2, 7.7, 427) 595 M / 903 M; ring-500 (2.6, 22, 2 574) 2 089 M /
// 3 524 M. Deciding (Culler::Pays alone) costs at most 0.29 % where culling
// does not run: random-1000-3-40 0.40 M of 137 M, random-1000-3-400 0.54 M of
// 215 M.
constexpr std::uint64_t kNewOverdraw = 16;
constexpr std::uint64_t kShortOverdraw = 2;
constexpr std::uint64_t kAgainOverdraw = 32;
constexpr std::uint64_t kLoopsNewOverdraw = 2;
// Rows of the links kept that later solid pixels cover whole are marked
// for the renderer to leave out where culling runs, but for where it was
// decided by short links before new links painted the rows kRowsNewOverdraw
// times over: there few links kept lie partly under later ones, and their
// rows cost their look-ups alone. Callgrind, picture stage (picture_bench
// --cold W), AMD EPYC, instructions with rows marked / without (new links'
// overdraw when culling was decided): random-300-3-4000 (4.7) 1 237 M /
// 1 328 M; random-1000-5-3000 (16) 958 M / 1 084 M; random-10000-3-40 (16)
// 389 M / 426 M; random-100000-3-40 (16) 1 683 M / 1 708 M; bignodes-200000
// (16) 3 269 M / 3 313 M. Marked anyway, ring-200 (0.06) and ring-500 (0.27)
// save nothing and pay 0.03 %: 591.5 M / 591.3 M and 2 066.1 M / 2 065.4 M,
// less the cover's glyph verdicts, whose counts varied then from run to run
// with where the heap put the glyphs' runs.
constexpr std::uint64_t kRowsNewOverdraw = 2;
// The square a disc's pixels lie within.
constexpr std::uint64_t kDiscSquare =
    static_cast<std::uint64_t>(2 * kDiscReach) * (2 * kDiscReach);
// Both discs' solid pixels reach 30 pixels from their centres: a stroke up
// to 56 pixels long and 5 wide lies within them.
constexpr int kShortLink = 56;
// Centres lie within the record's 1024 x 1024 pixels.
constexpr std::size_t kCentreSide = 1024;
constexpr std::size_t kCentres = kCentreSide * kCentreSide;
// 32 KiB: room for the links of a loop over thousands of nodes.
constexpr std::size_t kHiddenSlots = 4096;
// Squares' verdicts kept: a crowd places a square at one corner again
// within a few elements.
constexpr std::size_t kVerdictSlots = 4096;
// How often a square's verdict is given again before the cover is asked
// anew: a verdict given again leaves out only what was covered then, which
// the copies met since may have grown. Callgrind, whole run, AMD EPYC,
// bignodes-200000, again after 16 / 32 / 64 / 128 / 256 uses: 3 695 /
// 3 598 / 3 546 / 3 521 / 3 522 M instructions (asking every time was
// 8.72 G against 5.25 G after 64 uses, before labels joined the cover).
constexpr int kVerdictUses = 128;
// Room for verdicts: bignodes-200000 keeps them for all its 200 000
// elements in 18 MB.
constexpr std::size_t kVerdictRoom = std::size_t{24} << 20;
// From Culler::kTwoPasses entries on, a record's verdicts are found in a
// second pass, over the shapes kept, and take no more room than the entries
// left out gave back, the record being the picture's memory: found in the
// first pass they would all come on top of it (bignodes-2000000, 2 million
// elements on the same canvas, would want 143 MB more than its peak of
// 175 MB). A second pass covers every shape kept again: callgrind, whole
// run, AMD EPYC, one pass / two: bignodes-200000 4.53 G / 4.96 G
// instructions, ring-200 750 M / 766 M, random-10000-3-40 489 M / 613 M.

// Marks in `words`, a bit per row from `first_row` on, the rows of a stroke
// whose touched pixels the cover holds all, as the stroke's scan finds
// them: a row's pixels outside the columns it gives weigh 0. Rows the scan
// does not reach touch no pixel, and their bits are left as they were.
// Each tile row is asked first whether the tiles under the stroke's bounds
// there are full, which tells its eight rows at once; only the rows of
// tile rows that are not are asked one by one.
class RowsCovered {
 public:
  RowsCovered(const CoverMap& cover, const Record::Link& link, int first_row,
              std::uint64_t* words)
      : cover_(cover),
        bounds_(link.a, link.b, link.width),
        first_row_(first_row),
        words_(words) {}

  void Row(int y, int x0, int x1, const std::int64_t* /*depths*/) {
    Mark(y, x0, x1);
  }
  void Middle(Stroke::MiddleRows rows) {
    for (; rows.y() < rows.y_end(); rows.Next()) {
      if (TileRowFull(rows.y())) continue;
      const Stroke::MiddleRows::Row row = rows.At();
      Mark(rows.y(), row.x0, row.x1);
    }
  }
  // Rows the scan met that the cover leaves a pixel of in sight.
  [[nodiscard]] std::size_t open() const { return open_; }

 private:
  // Whether the tiles of row y's tile row under the stroke are all full.
  bool TileRowFull(int y) {
    // The scan's rows lie within the raster, never above it, so the shift
    // divides.
    const int tile_y = y >> CoverMap::kTileShift;
    if (tile_y != tile_y_) {
      tile_y_ = tile_y;
      const int top = tile_y << CoverMap::kTileShift;
      const StrokeBounds::Columns columns =
          bounds_.InRows(top, top + CoverMap::kTile - 1);
      full_ =
          columns.empty() || cover_.FullTiles(tile_y, columns.x0, columns.x1);
    }
    return full_;
  }
  void Mark(int y, int x0, int x1) {
    if (x0 >= x1 || TileRowFull(y) || cover_.CoversRow(y, x0, x1 - 1)) return;
    const auto k = static_cast<std::size_t>(y - first_row_);
    words_[k / 64] &= ~(std::uint64_t{1} << (k % 64));
    ++open_;
  }

  const CoverMap& cover_;
  StrokeBounds bounds_;
  int first_row_;
  std::uint64_t* words_;
  std::size_t open_ = 0;
  // The tile row last asked, and whether it was full.
  int tile_y_ = INT_MIN;
  bool full_ = false;
};

}  // namespace

bool Culler::Pays(const Record& record, int rows) {
  const auto area = static_cast<std::uint64_t>(kCanvasWidth) *
                    static_cast<std::uint64_t>(rows);
  std::uint64_t new_area = 0;
  std::uint64_t short_area = 0;
  std::uint64_t again_area = 0;
  // Links and elements met a moment before, by fingerprint; one sharing a
  // slot only counts as new again.
  hidden_geometries_.assign(kHiddenSlots, 0);
  hidden_places_.assign(kHiddenSlots, 0);
  // Every other way to cull needs new links over the rows at least
  // kRowsNewOverdraw times.
  static_assert(kLoopsNewOverdraw >= kRowsNewOverdraw);
  rows_pay_ = true;
  for (std::size_t shape = 0; shape < record.size(); ++shape) {
    switch (record.KindOf(shape)) {
      case Record::Kind::kRunBoundary:
        continue;
      case Record::Kind::kElement: {
        const std::uint64_t place = record.ElementPlace(shape);
        std::uint64_t& met =
            hidden_places_[Fingerprint(place) & (kHiddenSlots - 1)];
        if (met == place) again_area += kDiscSquare;
        met = place;
        continue;
      }
      case Record::Kind::kLink:
        // Counted below, as the loop's last part.
        break;
    }
    const Record::Link link = record.LinkAt(shape);
    const int dx = link.b.x - link.a.x;
    const int dy = link.b.y - link.a.y;
    const auto painted = static_cast<std::uint64_t>(
        (std::abs(dx) + std::abs(dy) + 1) * link.width);
    if (dx * dx + dy * dy <= kShortLink * kShortLink) {
      short_area += painted;
      if (short_area >= kShortOverdraw * area) {
        rows_pay_ = new_area >= kRowsNewOverdraw * area;
        return true;
      }
    }
    const std::uint64_t geometry = record.LinkGeometry(shape);
    std::uint64_t& met =
        hidden_geometries_[Fingerprint(geometry) & (kHiddenSlots - 1)];
    if (met == geometry) continue;
    met = geometry;
    new_area += painted;
    if (new_area >= kNewOverdraw * area) return true;
    if (new_area >= kLoopsNewOverdraw * area &&
        again_area >= kAgainOverdraw * area) {
      return true;
    }
  }
  return new_area >= kLoopsNewOverdraw * area &&
         again_area >= kAgainOverdraw * area;
}

void Culler::Cull(CullMode mode, int rows, Record& record) {
  covered_.Clear();
  if (record.empty() || mode == CullMode::kOff ||
      (mode == CullMode::kAuto && !Pays(record, rows))) {
    return;
  }
  marks_rows_ = rows_switch_ && (mode == CullMode::kOn || rows_pay_);
  if (!cover_) cover_.emplace(kCanvasWidth, rows);
  // Squares are known by where their runs lie, which another record may
  // use again.
  tiles_.clear();
  hidden_.assign(record.size(), false);
  if (record.size() < two_passes_from_) {
    covered_.Clear(kVerdictRoom);
    Pass(record, true, true);
    record.Remove(hidden_, &covered_.Finish());
    return;
  }
  Pass(record, true, false);
  const std::size_t before = record.size();
  record.Remove(hidden_);
  if (!some_partly_) return;
  // The verdicts take no more than the entries left out gave back, so the
  // picture's memory stays within what the record took.
  covered_.Clear(
      std::max((before - record.size()) * sizeof(std::uint64_t), kVerdictRoom));
  Pass(record, false, true);
  static_cast<void>(covered_.Finish());
}

void Culler::Pass(Record& record, bool hide, bool spans) {
  cover_->Clear();
  links_covered_.Clear();
  discs_covered_.assign(kCentres, false);
  // No link has width 0, so no geometry is 0: 0 marks a free slot.
  hidden_geometries_.assign(kHiddenSlots, 0);
  // Every element's place has kElement set, so none is 0.
  hidden_places_.assign(kHiddenSlots, 0);
  shown_places_.assign(kHiddenSlots, Shown{});
  shown_links_.assign(kHiddenSlots, ShownLink{});
  verdicts_.assign(kVerdictSlots, SquareVerdict{});
  some_partly_ = false;
  marks_spans_ = spans;
  // Generation 0 marks a free slot.
  cover_generation_ = 1;
  for (std::size_t shape = record.size(); shape-- > 0;) {
    switch (record.KindOf(shape)) {
      case Record::Kind::kRunBoundary:
        continue;
      case Record::Kind::kElement: {
        const std::uint64_t place = record.ElementPlace(shape);
        const std::size_t slot = Fingerprint(place) & (kHiddenSlots - 1);
        std::uint64_t& found_at = hidden_places_[slot];
        Shown& shown = shown_places_[slot];
        if (shown.place == place && shown.generation == cover_generation_ &&
            shown.exact) {
          if (spans) covered_.Give(shape, shown.kept);
          continue;
        }
        // A hidden element's solid pixels are covered already. A pass that
        // only marks spans meets none hidden whole, and marks every span of
        // one that the verdicts given again leave so.
        Covered covered = Covered::kSome;
        if (hide && found_at == place) {
          covered = Covered::kAll;
        } else if (spans) {
          covered = MarkElement(record, shape);
          if (!hide && covered == Covered::kAll) covered = Covered::kSome;
        } else if (HidesElement(record, shape)) {
          covered = Covered::kAll;
        }
        if (covered == Covered::kAll) {
          hidden_[shape] = true;
          found_at = place;
          continue;
        }
        some_partly_ = true;
        const std::uint64_t judged_at = cover_generation_;
        CoverDisc(record.ElementAt(shape).centre);
        CoverLabel(record, shape, spans);
        CoveredSpans::Kept kept;
        if (covered == Covered::kSome && spans) {
          kept = covered_.Keep(words_);
          covered_.Give(shape, kept);
        }
        shown = {place, cover_generation_, kept,
                 cover_generation_ == judged_at};
        continue;
      }
      case Record::Kind::kLink:
        // Culled below, as the loop's last part.
        break;
    }
    std::uint64_t* found_hidden = nullptr;
    if (hide) {
      const std::uint64_t geometry = record.LinkGeometry(shape);
      found_hidden =
          &hidden_geometries_[Fingerprint(geometry) & (kHiddenSlots - 1)];
      if (*found_hidden == geometry) {
        hidden_[shape] = true;
        continue;
      }
      const Record::Link link = record.LinkAt(shape);
      if (cover_->HidesStroke(link.a, link.b, link.width)) {
        hidden_[shape] = true;
        *found_hidden = geometry;
        continue;
      }
    }
    if (spans && marks_rows_) {
      const std::uint64_t geometry = record.LinkGeometry(shape);
      ShownLink& shown =
          shown_links_[Fingerprint(geometry) & (kHiddenSlots - 1)];
      if (shown.geometry != geometry || shown.generation != cover_generation_) {
        const Covered covered = MarkLinkRows(record.LinkAt(shape));
        // The rows' pixels are tighter than the bounds HidesStroke asks
        // about, so a link kept there may have every row covered.
        if (covered == Covered::kAll && hide) {
          hidden_[shape] = true;
          *found_hidden = geometry;
          continue;
        }
        shown = {geometry, cover_generation_,
                 covered == Covered::kNone ? CoveredSpans::Kept{}
                                           : covered_.Keep(words_)};
      }
      covered_.Give(shape, shown.kept);
    }
    some_partly_ = some_partly_ || marks_rows_;
    CoverLink(record, shape);
  }
}

bool Culler::HidesElement(const Record& record, std::size_t shape) {
  const Record::Element element = record.ElementAt(shape);
  const Glyph& disc = NodeDiscSquare();
  const Pixel corner{element.centre.x + disc.x, element.centre.y + disc.y};
  if (!cover_->HidesSquare(corner, TilesOf(*disc.runs, corner))) return false;
  record.Squares(element.label, squares_);
  const Pixel anchor = LabelAnchor(element.centre);
  for (const Glyph& square : squares_) {
    const Pixel at{anchor.x + square.x, anchor.y + square.y};
    if (!cover_->HidesSquare(at, TilesOf(*square.runs, at))) return false;
  }
  return true;
}

Culler::Covered Culler::MarkElement(const Record& record, std::size_t shape) {
  const Record::Element element = record.ElementAt(shape);
  const Glyph& disc = NodeDiscSquare();
  record.Squares(element.label, squares_);
  std::size_t words = CoveredSpans::SquareWords(*disc.runs);
  std::size_t spans = disc.runs->spans.size();
  for (const Glyph& square : squares_) {
    words += CoveredSpans::SquareWords(*square.runs);
    spans += square.runs->spans.size();
  }
  words_.assign(words, 0);
  const Pixel centre = element.centre;
  const Pixel corner{centre.x + disc.x, centre.y + disc.y};
  std::size_t covered = MarkSquare(*disc.runs, corner, words_.data());
  std::size_t at = CoveredSpans::SquareWords(*disc.runs);
  const Pixel anchor = LabelAnchor(centre);
  for (const Glyph& square : squares_) {
    const Pixel at_corner{anchor.x + square.x, anchor.y + square.y};
    covered += MarkSquare(*square.runs, at_corner, words_.data() + at);
    at += CoveredSpans::SquareWords(*square.runs);
  }
  if (covered == 0) return Covered::kNone;
  return covered == spans ? Covered::kAll : Covered::kSome;
}

Culler::Covered Culler::MarkLinkRows(const Record::Link& link) {
  const Stroke stroke(link.a, link.b, link.width);
  if (stroke.empty()) return Covered::kAll;
  const auto rows =
      static_cast<std::size_t>(stroke.last_row() - stroke.first_row() + 1);
  // Every row starts covered, and those the scan finds in sight are
  // cleared; bits past the last row stay clear, so that equal verdicts
  // are kept once.
  words_.assign((rows + 63) / 64, ~std::uint64_t{0});
  if (rows % 64 != 0) words_.back() = (std::uint64_t{1} << (rows % 64)) - 1;
  RowsCovered sink(*cover_, link, stroke.first_row(), words_.data());
  stroke.ScanWholeRows({0, 0}, {cover_->width() - 1, cover_->rows() - 1}, sink);
  if (sink.open() == 0) return Covered::kAll;
  return sink.open() == rows ? Covered::kNone : Covered::kSome;
}

std::size_t Culler::MarkSquare(const GlyphRuns& runs, Pixel corner,
                               std::uint64_t* words) {
  const std::size_t count = CoveredSpans::SquareWords(runs);
  SquareVerdict* slot = VerdictSlot(runs, corner);
  if (slot != nullptr && slot->runs == &runs && slot->corner == corner &&
      slot->uses < kVerdictUses) {
    ++slot->uses;
    std::copy_n(slot->words.begin(), count, words);
    return slot->covered;
  }
  const std::size_t covered =
      cover_->MarkCovered(corner, TilesOf(runs, corner), words);
  if (slot != nullptr) {
    const bool filled =
        slot->runs == &runs && slot->corner == corner && slot->filled;
    *slot = {&runs, corner, 0, covered, {}, filled};
    std::copy_n(words, count, slot->words.begin());
  }
  return covered;
}

Culler::SquareVerdict* Culler::VerdictSlot(const GlyphRuns& runs,
                                           Pixel corner) {
  if (CoveredSpans::SquareWords(runs) > SquareVerdict{}.words.size()) {
    return nullptr;
  }
  const std::uint64_t where =
      Fingerprint(runs.serial) ^
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(corner.x)) |
       static_cast<std::uint64_t>(static_cast<std::uint32_t>(corner.y)) << 32);
  return &verdicts_[Fingerprint(where) & (kVerdictSlots - 1)];
}

const SquareTiles& Culler::TilesOf(const GlyphRuns& runs, Pixel corner) {
  std::unique_ptr<SquareTiles>& tiles =
      tiles_[&runs]
            [static_cast<std::size_t>((corner.y & 7) * 8 + (corner.x & 7))];
  if (!tiles) {
    tiles = std::make_unique<SquareTiles>(
        SquareTilesOf(runs, corner.x & 7, corner.y & 7));
  }
  return *tiles;
}

// Labels reach beyond the crowd of discs, where only later labels' set
// pixels cover them. Callgrind, whole run, AMD EPYC, without labels in the
// cover / with: bignodes-200000 5.63 G / 4.53 G instructions,
// random-100000-3-40 2.81 G / 2.31 G, ring-200 754 M / 750 M.
void Culler::CoverLabel(const Record& record, std::size_t shape,
                        bool expanded) {
  const Record::Element element = record.ElementAt(shape);
  if (!expanded) record.Squares(element.label, squares_);
  const Pixel anchor = LabelAnchor(element.centre);
  bool grew = false;
  for (const Glyph& square : squares_) {
    grew =
        CoverSquare(*square.runs, {anchor.x + square.x, anchor.y + square.y}) ||
        grew;
  }
  if (grew) ++cover_generation_;
}

bool Culler::CoverSquare(const GlyphRuns& runs, Pixel corner) {
  SquareVerdict* slot = VerdictSlot(runs, corner);
  const bool known =
      slot != nullptr && slot->runs == &runs && slot->corner == corner;
  if (known && slot->filled) return false;
  const bool grew = cover_->CoverFull(corner, TilesOf(runs, corner));
  if (known) {
    slot->filled = true;
    // A copy of the square drawn before lies under the pixels it sets: its
    // verdict is the cover's anew.
    if (grew) slot->uses = kVerdictUses;
  } else if (slot != nullptr && !marks_spans_) {
    // Without verdicts to keep, the slot keeps that the square is covered.
    *slot = {&runs, corner, kVerdictUses, 0, {}, true};
  }
  return grew;
}

// Solid strokes count, and the pixels that discs and labels set
// (CoverSquare).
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
  const Glyph& disc = NodeDiscSquare();
  if (CoverSquare(*disc.runs, {centre.x + disc.x, centre.y + disc.y})) {
    ++cover_generation_;
  }
}

}  // namespace picture
