#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/glyph_runs.h"

namespace picture {

// Which spans of node elements' squares later shapes paint over, found by
// the culler going backwards and handed to the renderer, which blends only
// the others. Only elements partly covered have a verdict: an element
// shown whole costs nothing here, one covered whole is not drawn at all.
//
// A verdict is a bit per span, set where the span is covered: the disc's
// square first, then the label's squares in order, each square's bits
// starting a word of their own (SquareWords words a square).
class CoveredSpans {
 public:
  using Words = std::span<const std::uint64_t>;
  // Where a kept verdict lies; words == 0 for an element shown whole.
  struct Kept {
    std::uint32_t at = 0;
    std::uint32_t words = 0;
  };

  // The words of a square drawn from `runs`.
  [[nodiscard]] static std::size_t SquareWords(const GlyphRuns& runs) {
    return (runs.spans.size() + 63) / 64;
  }

  // No verdicts.
  void Clear();
  // Keeps `words`, once for equal verdicts: crowded elements at one place
  // are covered alike.
  [[nodiscard]] Kept Keep(Words words);
  // Gives element `shape` the verdict `kept`, shapes in descending order,
  // as the culler meets them.
  void Give(std::size_t shape, Kept kept);
  // Puts the shapes given in ascending order and hands them out, for
  // Record::Remove to renumber once hidden shapes are gone.
  [[nodiscard]] std::span<std::size_t> Finish();
  // The verdict of element `shape`, empty where it shows whole, looked for
  // from entry `at` on, leaving `at` past the shape's: shapes asked in
  // ascending order walk the table once instead of searching it each
  // (bignodes-200000 asks 200 000 times).
  [[nodiscard]] Words Of(std::size_t shape, std::size_t& at) const;
  [[nodiscard]] bool empty() const { return shapes_.empty(); }

 private:
  std::vector<std::size_t> shapes_;
  std::vector<Kept> kept_;
  std::vector<std::uint64_t> words_;
  // Kept verdicts by their words' fingerprint, the last kept in each slot.
  std::vector<Kept> slots_;
};

}  // namespace picture
