#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "picture/allowance.h"
#include "picture/glyph_runs.h"
#include "picture/style.h"
#include "support/page_array.h"

namespace picture {

class Record {
 public:
  struct Link {
    Pixel a;
    Pixel b;
    int width = 0;
    Rgb colour;
  };
  struct Element {
    Pixel centre;
    Rgb colour;
    // The label's glyphs packed: equal bytes for equal glyphs at equal
    // places. Squares unpacks them.
    std::span<const std::uint8_t> label;
  };

  // A label packed into the record (AddLabel), for any number of elements
  // to share; it stays valid until Clear.
  class Label {
   public:
    friend bool operator==(const Label&, const Label&) = default;

   private:
    friend class Record;
    std::uint64_t start_ = 0;
  };

  // What an entry holds, in its top kKindBits bits: room for 8 kinds. A run
  // boundary, left by Remove where shapes were left out, is the all-zero
  // entry. An element's number sets the top bit alone. The culler keeps
  // places (ElementPlace) in tables by their fingerprints, and the bits an
  // element's kind sets decide by chance which places share a slot; these
  // are the slots the culler's figures were taken with (callgrind, whole
  // run, AMD EPYC, mean of 5 runs, the element numbered 2 / 4: ring-500
  // 2 673 M / 2 661 M, ring-200 681 M / 687 M).
  enum class Kind : std::uint8_t { kRunBoundary = 0, kLink = 1, kElement = 4 };
  static constexpr int kKindBits = 3;

  // Without an allowance the record grows as far as memory goes. Labels
  // start within `most_label_blocks` label blocks, as many as the entries
  // can number by default; tests set fewer to meet the edge.
  explicit Record(Allowance* allowance = nullptr,
                  std::size_t most_label_blocks = kMostLabelBlocks)
      : allowance_(allowance), most_label_blocks_(most_label_blocks) {}

  static constexpr int kMostWidth = 255;
  static constexpr std::size_t kMostColours = 1024;

  // REQUIRES: a and b within the canvas, 0 < width <= kMostWidth, colour
  // one of at most kMostColours. A link that repeats the last kMostRepeats
  // shapes recorded is left out: it changes no pixel.
  void AddLink(Pixel a, Pixel b, int width, Rgb colour);
  // Packs the glyph squares of a label, making the runs of each square new
  // to the record, whether or not the squares have runs. A label that would
  // start past the last label block the entries number (2 GiB of labels)
  // throws std::bad_alloc, as memory that ran out, and leaves the shapes and
  // labels as they were.
  // REQUIRES: their coverage valid as long as the record.
  [[nodiscard]] Label AddLabel(std::span<const Glyph> label);
  // REQUIRES: centre within the canvas; colour as AddLink's; `label` from
  // AddLabel since the last Clear.
  void AddElement(Pixel centre, Rgb colour, Label label);
  // Forgets every shape and label; the table of squares stays.
  void Clear();
  // Keeps the shapes not `hidden`, in order, with a run boundary where any
  // were left out: node elements on either side of a hidden link stay two
  // runs, as the painter drew them (renderer.h).
  // Each of `renumbered`, if given (shapes not hidden, ascending), becomes
  // that shape's index after the removal.
  // REQUIRES: hidden.size() == size().
  void Remove(const std::vector<bool>& hidden,
              std::deque<std::size_t>* renumbered = nullptr);

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] Kind KindOf(std::size_t shape) const {
    return static_cast<Kind>(entries_[shape] >> kKindShift);
  }
  [[nodiscard]] bool IsElement(std::size_t shape) const {
    return KindOf(shape) == Kind::kElement;
  }
  // Whether entry `shape` is a run boundary left by Remove, not a shape.
  [[nodiscard]] bool IsRunBoundary(std::size_t shape) const {
    return KindOf(shape) == Kind::kRunBoundary;
  }
  [[nodiscard]] Link LinkAt(std::size_t shape) const;
  [[nodiscard]] Element ElementAt(std::size_t shape) const;
  // The ends and width of link `shape` in one number: equal for links that
  // paint the same pixels, whatever their colours.
  [[nodiscard]] std::uint64_t LinkGeometry(std::size_t shape) const {
    return entries_[shape] & kLinkGeometry;
  }
  // The centre and label of element `shape` in one number: equal for
  // elements that touch the same pixels, whatever their colours.
  [[nodiscard]] std::uint64_t ElementPlace(std::size_t shape) const {
    return entries_[shape] & kElementPlace;
  }
  // Replaces `out` with the glyph squares of `label` (an Element's), in the
  // order they were laid out, text-local.
  void Squares(std::span<const std::uint8_t> label,
               std::vector<Glyph>& out) const;

 private:
  // An entry is its kind above the kind's payload, which record.cc packs and
  // checks these masks against. ElementPlace keeps the element's kind too,
  // so that no place is 0.
  static constexpr int kKindShift = 64 - kKindBits;
  static constexpr std::uint64_t kRunBoundary = 0;
  static constexpr std::uint64_t Entry(Kind kind, std::uint64_t payload) {
    return static_cast<std::uint64_t>(kind) << kKindShift | payload;
  }
  static constexpr std::uint64_t kLinkGeometry = (std::uint64_t{1} << 48) - 1;
  static constexpr std::uint64_t kElementPlace =
      ~(((std::uint64_t{1} << 10) - 1) << 20);
  // The blocks an element's 31 bits of label start number.
  static constexpr std::size_t kMostLabelBlocks = std::size_t{1} << 15;
  // The most copies of one link drawn back to back that can change a pixel.
  // Each copy paints every pixel of the link with the weight w the one before
  // used, moving each channel D to D + trunc((S - D) w / 256) towards the
  // colour's S (pixel.h; kSolid sets S at once): a function of D alone that
  // never passes S and keeps |S - D| or shrinks it by at least 1. Once a copy
  // keeps it, every later one does, D being the same again. So a channel
  // changes in at most |S - D| <= 255 copies, all before its first that
  // changes nothing, and after 255 no pixel changes: a graph naming one
  // neighbour a million times draws 255 links, not a million.
  static constexpr std::uint32_t kMostRepeats = 255;

  static constexpr int kBlockShift = 16;
  static constexpr std::size_t kBlockBytes = std::size_t{1} << kBlockShift;

  // A glyph as a label holds it: its square's number and how far its left
  // edge lies from the previous glyph's (from the anchor for the first).
  // Labels of one lettering take the same few steps over and over.
  struct Step {
    std::uint32_t square = 0;
    std::int32_t dx = 0;
  };

  [[nodiscard]] std::uint64_t ColourNumber(Rgb colour);
  [[nodiscard]] std::uint32_t SquareNumber(const Glyph& square);
  [[nodiscard]] std::uint32_t StepNumber(Step step);
  // SquareNumber and StepNumber for what the last numbers given miss, kept
  // apart so the look-up before them stays a few instructions.
  [[nodiscard]] std::uint32_t NumberSquare(const Glyph& square);
  [[nodiscard]] std::uint32_t NumberStep(Step step);
  // Room for `bytes` bytes of a label in the blocks, and the start of it.
  [[nodiscard]] std::uint64_t Reserve(std::size_t bytes);
  // Counts the next entry against the allowance, a batch at a time: once
  // taken, an entry's memory stays with the process, as the run's heap keeps
  // what is freed, so what Clear and Remove free is not given back.
  void CountEntry();

  // Entries a batch: 512 KiB, so the check costs one compare an entry.
  static constexpr std::size_t kEntriesCounted = std::size_t{1} << 16;

  Allowance* allowance_;
  std::size_t most_label_blocks_;
  std::size_t entries_counted_ = 0;

  // In pages of their own, not a deque's blocks: no block map beside them
  // and no allocator's header to each block, 4.6 MB of bignodes-2000000's
  // 8 million entries, and growth moves the pages instead of copying them.
  support::PageArray<std::uint64_t> entries_;
  std::vector<Rgb> colours_;
  // Labels in blocks that never move, none split between two (a doubling
  // vector would hold them twice over while it grows). A label is its byte
  // count, then its steps' numbers, each a varint.
  std::vector<std::unique_ptr<std::uint8_t[]>> label_blocks_;
  std::size_t bytes_in_last_block_ = kBlockBytes;
  // Every square a label placed, by its coverage: a lettering keeps one
  // coverage per glyph rendered, so equal coverage pointers are one square.
  std::vector<Glyph> squares_;
  std::unordered_map<const std::uint8_t*, std::uint32_t> square_numbers_;
  std::vector<Step> steps_;
  std::unordered_map<std::uint64_t, std::uint32_t> step_numbers_;
  // The numbers last given, by a hash of what they number, asked before the
  // maps: labels of one lettering place a few squares at a few steps. The
  // two maps took 90 instructions a glyph (callgrind, whole run, AMD EPYC:
  // bignodes-200000 6 323 M -> 6 246 M with these in front).
  struct KnownSquare {
    const std::uint8_t* coverage = nullptr;
    std::uint32_t number = 0;
    bool filled = false;
  };
  struct KnownStep {
    std::uint64_t key = 0;
    std::uint32_t number = 0;
    bool filled = false;
  };
  static constexpr int kKnownBits = 8;
  std::array<KnownSquare, std::size_t{1} << kKnownBits> known_squares_{};
  std::array<KnownStep, std::size_t{1} << kKnownBits> known_steps_{};
  GlyphRunsCache runs_;
  std::vector<std::uint8_t> packed_;
  // How many copies of the last entry, a link, end the record.
  std::uint32_t repeats_ = 0;
};

}  // namespace picture
