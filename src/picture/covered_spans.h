#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "picture/glyph_runs.h"

namespace picture {

// Which spans of node elements' squares, and which rows of links, later
// shapes paint over, found by the culler going backwards and handed to the
// renderer, which draws only the others. Only shapes partly covered have a
// verdict: a shape shown whole costs nothing here, one covered whole is not
// drawn at all.
//
// An element's verdict is a bit per span, set where the span is covered:
// the disc's square first, then the label's squares in order, each
// square's bits starting a word of their own (SquareWords words a square).
// A link's is a bit per row of its stroke, bit k for row first_row() + k,
// set where the row is covered whole.
class CoveredSpans {
 public:
  using Words = std::span<const std::uint64_t>;
  // Where a kept verdict lies; words == 0 for a shape shown whole.
  struct Kept {
    std::uint32_t at = 0;
    std::uint32_t words = 0;
  };

  // The words of a square drawn from `runs`.
  [[nodiscard]] static std::size_t SquareWords(const GlyphRuns& runs) {
    return (runs.spans.size() + 63) / 64;
  }

  // No verdicts, and room for at most `most_bytes` of them.
  void Clear(std::size_t most_bytes = 0);
  // Keeps `words`, once for equal verdicts: crowded elements at one place
  // are covered alike. Gives an empty verdict, for an element to be drawn
  // whole, where they would hold more than their room.
  [[nodiscard]] Kept Keep(Words words);
  // Gives shape `shape` the verdict `kept`, shapes in descending order,
  // as the culler meets them; an empty verdict gives nothing.
  void Give(std::size_t shape, Kept kept);
  // Puts the shapes given in ascending order, for Of, and hands them out
  // for Record::Remove to renumber.
  std::deque<std::size_t>& Finish();
  // The verdict of shape `shape`, empty where it shows whole, looked for
  // from entry `at` on, leaving `at` past the shape's: shapes asked in
  // ascending order walk the table once instead of searching it each
  // (bignodes-200000 asks 200 000 times).
  [[nodiscard]] Words Of(std::size_t shape, std::size_t& at) const;
  [[nodiscard]] bool empty() const { return shapes_.empty(); }

 private:
  // Word `at` of the blocks.
  [[nodiscard]] std::uint64_t* At(std::size_t at) const {
    return blocks_[at / kBlockWords].get() + at % kBlockWords;
  }
  // Whether `words` more, a block more, and an entry fit the room.
  [[nodiscard]] bool Fits(std::size_t words) const;

  // Words a block holds; no verdict straddles two.
  static constexpr std::size_t kBlockWords = 64;

  // In blocks of the size the record's entries come in: the culler makes
  // room by leaving shapes out of the record first, and the blocks it
  // frees are the ones these take again (a vector would ask for more at
  // once, and hold its words twice over while it grows).
  std::deque<std::size_t> shapes_;
  std::deque<Kept> kept_;
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
  // Words in use, the last block's last ones left free where a verdict
  // would not fit them.
  std::size_t words_ = 0;
  std::size_t most_bytes_ = 0;
  // Kept verdicts by their words' fingerprint, the last kept in each slot.
  std::vector<Kept> slots_;
};

}  // namespace picture
