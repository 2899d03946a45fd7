#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "picture/cover_map.h"
#include "picture/covered_spans.h"
#include "picture/glyph_runs.h"
#include "picture/record.h"
#include "picture/seen_set.h"
#include "picture/shapes.h"

namespace picture {

// Whether the culler goes through the record: by default when enough links
// may lie under later shapes (Culler::Pays); the benchmarks and tests force
// it either way.
enum class CullMode { kAuto, kOn, kOff };

// Thins a record to what can show. A pass backwards over the painter's
// order learns, with a CoverMap, which pixels later shapes paint solid; a
// link whose every tile is already full is left out, and a node element
// whose disc and glyph squares reach only covered pixels. Of the elements
// kept, the spans of their squares that later solid pixels cover are
// marked (covered()) for the renderer to leave out: a crowd of discs on the
// circle leaves each disc's rim partly in sight, but little else. Of the
// links kept, so are the rows that later solid pixels cover whole: a chord
// across a crowd of discs shows only between them.
// So a graph of many shapes, most under others, costs a drawing of the few
// that show: bignodes-200000 (600 000 links) keeps about 1 500 links, and
// its glyph blends fall from 3.57 G instructions to 1.38 G (callgrind, whole
// run, AMD EPYC). Culling pays only where shapes overlap a great deal
// (figures at kNewOverdraw in culler.cc); BM_Layers (bench/picture_bench)
// switches it.
class Culler {
 public:
  // Records of `two_passes_from` entries or more have their spans marked in
  // a second pass (figures at kTwoPasses in culler.cc); tests set it.
  // `rows` false marks no link's rows, where Pays would.
  explicit Culler(std::size_t two_passes_from = kTwoPasses,
                  bool rows = kMarkRows)
      : two_passes_from_(two_passes_from), rows_switch_(rows) {}

  // Leaves out of `record` the links that cannot show in a picture of
  // kCanvasWidth x `rows` rows of the graph, when `mode` says to cull.
  void Cull(CullMode mode, int rows, Record& record);
  // The spans of the elements kept, and the rows of the links kept, that
  // the last Cull found covered, for the renderer to leave out; their
  // shapes are the thinned record's.
  [[nodiscard]] const CoveredSpans& covered() const { return covered_; }

 private:
  // Whether `record` holds enough links and elements that later shapes may
  // hide, as the figures at kNewOverdraw in culler.cc measure it.
  [[nodiscard]] bool Pays(const Record& record, int rows);
  // One pass backwards over `record`, learning the cover as it goes: it
  // finds the shapes hidden whole (hidden_) when `hide`, and marks the
  // spans of elements partly covered when `spans`. A pass that only marks
  // spans goes over the record without the shapes hidden, which gives the
  // same cover at every shape kept.
  void Pass(Record& record, bool hide, bool spans);
  // Whether every pixel element `shape` changes is covered: its label's
  // squares are asked only where its disc is hidden.
  [[nodiscard]] bool HidesElement(const Record& record, std::size_t shape);
  // How much of an element later shapes cover.
  enum class Covered { kNone, kSome, kAll };
  // Marks in words_ which spans of element `shape`'s squares are covered,
  // as CoveredSpans lays a verdict out.
  [[nodiscard]] Covered MarkElement(const Record& record, std::size_t shape);
  // Marks in words_ which rows of `link`'s stroke are covered whole, as
  // CoveredSpans lays a link's verdict out.
  [[nodiscard]] Covered MarkLinkRows(const Record::Link& link);
  // Marks in `words` which spans of the square drawn from `runs` with its
  // corner at `corner` are covered, as CoverMap::MarkCovered; gives how
  // many are.
  std::size_t MarkSquare(const GlyphRuns& runs, Pixel corner,
                         std::uint64_t* words);
  // A square drawn from `runs` with its corner at `corner`, as the cover
  // takes it.
  [[nodiscard]] const SquareTiles& TilesOf(const GlyphRuns& runs, Pixel corner);
  void CoverLink(const Record& record, std::size_t shape);
  void CoverDisc(Pixel centre);
  // Covers the pixels that the label squares of element `shape` set, its
  // squares left in squares_ already where `expanded`.
  void CoverLabel(const Record& record, std::size_t shape, bool expanded);
  // Covers the pixels that a square drawn from `runs` at `corner` sets;
  // gives whether any were not covered before.
  bool CoverSquare(const GlyphRuns& runs, Pixel corner);

  // 4 Mi entries, 32 MB.
  static constexpr std::size_t kTwoPasses = std::size_t{4} << 20;
  // Rows are marked by default where Pays finds they pay (figures at
  // kRowsNewOverdraw in culler.cc); tests switch it.
  static constexpr bool kMarkRows = true;

  std::size_t two_passes_from_;
  bool rows_switch_;
  // Whether the last Pays found that marking rows pays, and whether this
  // Cull marks them.
  bool rows_pay_ = true;
  bool marks_rows_ = false;
  // Made at the first culling: most small pictures never need one.
  std::optional<CoverMap> cover_;
  std::vector<bool> hidden_;
  // Whether the first pass met an element partly covered, or a link kept
  // whose rows are marked.
  bool some_partly_ = false;
  // Whether the pass under way marks spans.
  bool marks_spans_ = false;
  // Loops draw the same links again and again; covering one twice adds
  // nothing, nor a disc at a centre already covered.
  SeenSet links_covered_;
  // Links found hidden, one in each slot by its geometry's fingerprint. The
  // cover only grows going backwards, so a link that comes again is hidden
  // again, and loops draw the same links again and again: ring-200 asks the
  // cover about 1 992 of its 80 400 links (callgrind, whole run, AMD EPYC:
  // 793 M -> 737 M instructions, ring-500 3.25 G -> 2.97 G). A slot holds
  // the geometry itself, so links sharing a slot only ask the cover again,
  // never hide a link wrongly.
  std::vector<std::uint64_t> hidden_geometries_;
  // The same for elements, by their place: a loop's elements come again
  // with each loop drawn over the same nodes.
  std::vector<std::uint64_t> hidden_places_;
  // Elements found shown, by their place, with the cover's generation then
  // and the verdict found. The cover is the same while its generation is,
  // so an element that comes again at the same place shows again, with the
  // same spans covered: ring-500 draws each of its 500 nodes about 500
  // times, and the loops drawn again add no cover, so most of its elements
  // are told by one look-up instead of their rows. Where the element's own
  // disc or label grew the cover, the verdict is not the one the cover now
  // gives (an earlier copy of the element lies under this one's solid
  // pixels), so the next copy asks the cover again.
  struct Shown {
    std::uint64_t place = 0;
    std::uint64_t generation = 0;
    CoveredSpans::Kept kept;
    bool exact = false;
  };
  std::vector<Shown> shown_places_;
  // Links kept, by their geometry's fingerprint, with the cover's
  // generation then and their rows' verdict: loops draw the same links
  // again and again, most of them adding no cover, and a link that comes
  // again while the cover is the same has the same rows covered.
  struct ShownLink {
    std::uint64_t geometry = 0;
    std::uint64_t generation = 0;
    CoveredSpans::Kept kept;
  };
  std::vector<ShownLink> shown_links_;
  // Grows with every stroke or disc put into the cover.
  std::uint64_t cover_generation_ = 0;
  std::vector<bool> discs_covered_;
  // Rows by square: a record places a few dozen squares over and over.
  // Squares by their runs, one for each phase of their corner in a tile
  // made when first met: a record places a few dozen squares over and over.
  using Phases = std::array<std::unique_ptr<SquareTiles>, 64>;
  std::unordered_map<const GlyphRuns*, Phases> tiles_;
  // Squares' verdicts by where they lie, each given again to the next
  // kVerdictUses squares drawn from the same runs at the same corner. The
  // cover only grows going backwards, so a span covered then is covered
  // still; a span covered since is drawn, which later shapes paint over.
  struct SquareVerdict {
    const GlyphRuns* runs = nullptr;
    Pixel corner;
    int uses = 0;
    std::size_t covered = 0;
    std::array<std::uint64_t, 4> words{};
    // Whether the pixels it sets are in the cover: covering them again
    // adds nothing.
    bool filled = false;
  };
  // The slot of the square drawn from `runs` at `corner`, if it has one.
  [[nodiscard]] SquareVerdict* VerdictSlot(const GlyphRuns& runs, Pixel corner);
  std::vector<SquareVerdict> verdicts_;
  CoveredSpans covered_;
  std::vector<std::uint64_t> words_;
  std::vector<Glyph> squares_;
  std::vector<SolidRun> runs_;
};

}  // namespace picture
