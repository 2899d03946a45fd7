#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "picture/glyph_runs.h"
#include "picture/raster.h"
#include "picture/seen_set.h"
#include "picture/shapes.h"
#include "picture/stamp.h"

namespace picture {

// How much the cache may keep: its memory stays within these budgets
// whatever the input, and beyond them drawing goes the plain way. The
// workloads of bench/gen_workload.py keep at most 12.4 MB of stamps
// (complete-12-300 and -1000), 4.6 MB of masks (random-1000-3-400) and
// 6 KB of sequences, and a loop holds back one element per node it visits.
struct DrawCacheLimits {
  // Off: every draw goes the plain way, nothing is kept.
  bool enabled = true;
  std::size_t stamp_bytes = std::size_t{32} << 20;
  std::size_t mask_bytes = std::size_t{32} << 20;
  std::size_t sequence_bytes = std::size_t{4} << 20;
  // Node elements held back at most before they are drawn as a sequence:
  // a loop's run is at most one element per node it visits, and runs
  // longer than this are drawn in parts, each composed on its own. It
  // bounds the stamps one composition reads, far above the runs the
  // workloads' loops make (ring-200: 200 elements).
  std::size_t max_pending = 4096;
};

// Draws links and node elements onto a raster as the plain calls would,
// replaying the ones that come back from what their first draws left.
//
// Loops draw the same links and node elements over and over: a link drawn
// again is painted from its mask instead of being traced (complete-12-1000
// paints 74 000 loop links from 120 masks), a node element drawn again and
// again is applied from a stamp of its disc and label, and a loop's run of
// node elements that keeps coming back is applied from one stamp composed
// of theirs (ring-200: 401 stamps of 200 elements each, a tenth of the
// instructions of drawing the elements one by one with their covered tiles
// left out). Most of what a large graph draws is drawn once, so records are
// kept only for what comes back. Every cache keeps within a memory budget,
// beyond which drawing goes the plain way.
class DrawCache {
 public:
  explicit DrawCache(DrawCacheLimits limits = {});

  // The stroke of `width` from `a` to `b`.
  void Line(Pixel a, Pixel b, int width, Rgb colour, Raster& raster);
  // The node element at `centre` (element.h) with the glyph squares
  // `glyphs`; `label` names them, so elements with equal labels at the same
  // centre must come with the same squares.
  void NodeElement(Pixel centre, std::string_view label,
                   std::span<const Glyph> glyphs, Rgb disc_colour,
                   Raster& raster);
  // Draws the node elements still held back; due before anything else
  // draws on the raster.
  void Flush(Raster& raster);

  // How many runs of node elements were drawn from one composed stamp.
  [[nodiscard]] std::size_t sequences_replayed() const {
    return sequences_replayed_;
  }

 private:
  // A node element as its stamp cache knows it.
  struct ElementKey {
    Pixel centre;
    Rgb colour;
    std::string label;
    friend bool operator==(const ElementKey&, const ElementKey&) = default;
  };
  struct ElementKeyHash {
    std::size_t operator()(const ElementKey& key) const;
  };
  // How often a node element was drawn, and once it keeps coming back, its
  // stamp (for composing the runs it is part of) and its glyphs, which with
  // its key draw it.
  struct ElementUse {
    int draws = 0;
    std::unique_ptr<Stamp> stamp;
    std::vector<Glyph> glyphs;
  };
  using Element = std::pair<const ElementKey, ElementUse>;
  // A link as its mask cache knows it.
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
  struct SequenceUse {
    int draws = 0;
    std::unique_ptr<Stamp> stamp;
    // Composed once and found to save too little: drawn element by element.
    bool plain = false;
  };
  struct SequenceHash {
    std::size_t operator()(const std::vector<Element*>& sequence) const;
  };

  // Composes the pending run into `use`'s stamp, unless that saves too
  // little over drawing its elements.
  void Compose(SequenceUse& use, const Raster& raster);
  // Keeps `stamp` in `kept` if the budget has room for it.
  void KeepWithinBudget(std::unique_ptr<Stamp> stamp,
                        std::unique_ptr<Stamp>& kept);

  DrawCacheLimits limits_;
  std::unordered_map<ElementKey, ElementUse, ElementKeyHash> elements_;
  std::unordered_map<LineKey, LineUse, LineKeyHash> lines_;
  std::size_t mask_bytes_ = 0;
  // Links and node elements drawn once so far: they get a record in lines_
  // or elements_ only when they come back.
  SeenSet seen_;
  // Node elements drawn from stamps one after another are held back here
  // until the next call of another kind, and drawn as one sequence: a loop
  // draws the same nodes' elements as many loops before it.
  std::vector<Element*> pending_;
  std::unordered_map<std::vector<Element*>, SequenceUse, SequenceHash>
      sequences_;
  std::size_t sequence_bytes_ = 0;
  std::size_t sequences_replayed_ = 0;
  StampRecorder recorder_;
  std::size_t stamp_bytes_ = 0;
};

}  // namespace picture
