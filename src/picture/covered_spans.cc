/*
 * Packs covered-span bit words into fixed blocks and pairs each partly covered shape with where
 * its words lie. Clear sets the room, Keep stores words, Give records shapes in descending order,
 * and Finish turns both lists round before Of can search them.
 */
#include "picture/covered_spans.h"

#include <algorithm>

#include "picture/fingerprint.h"

namespace picture {
namespace {

// 32 KiB of slots: a crowd's verdicts repeat within a few hundred elements.
constexpr std::size_t kSlots = 4096;

}  // namespace

// Bytes an element's entry takes, its verdict's words aside.
constexpr std::size_t kEntryBytes =
    sizeof(std::size_t) + sizeof(CoveredSpans::Kept);

void CoveredSpans::Clear(std::size_t most_bytes) {
  shapes_.clear();
  kept_.clear();
  blocks_.clear();
  words_ = 0;
  most_bytes_ = most_bytes;
  // Old slots point into the blocks just dropped, so a match on one would read freed words.
  slots_.assign(kSlots, Kept{});
}

bool CoveredSpans::Fits(std::size_t words) const {
  // Counts a whole spare block, since Keep may skip a block's tail and open another.
  return (words_ + words + kBlockWords) * sizeof(std::uint64_t) +
             (shapes_.size() + 1) * kEntryBytes <=
         most_bytes_;
}

CoveredSpans::Kept CoveredSpans::Keep(Words words) {
  if (words.size() > kBlockWords || !Fits(words.size())) return {};
  std::uint64_t hash = words.size();
  for (const std::uint64_t word : words) hash = Fingerprint(hash ^ word);
  // A collision only costs a second copy: the words of the verdict pushed out stay in their block.
  Kept& slot = slots_[hash & (kSlots - 1)];
  if (slot.words == words.size() &&
      std::equal(words.begin(), words.end(), At(slot.at))) {
    return slot;
  }
  // With 62 words in use, 3 more would reach 65, so the last 2 are skipped and the verdict starts
  // at 64 in a new block.
  if (words_ % kBlockWords + words.size() > kBlockWords ||
      words_ % kBlockWords == 0) {
    if (words_ % kBlockWords != 0) words_ += kBlockWords - words_ % kBlockWords;
    blocks_.push_back(std::make_unique<std::uint64_t[]>(kBlockWords));
  }
  slot = {static_cast<std::uint32_t>(words_),
          static_cast<std::uint32_t>(words.size())};
  std::copy(words.begin(), words.end(), At(slot.at));
  words_ += words.size();
  return slot;
}

void CoveredSpans::Give(std::size_t shape, Kept kept) {
  if (kept.words == 0 || !Fits(0)) return;
  shapes_.push_back(shape);
  kept_.push_back(kept);
}

std::deque<std::size_t>& CoveredSpans::Finish() {
  // Both lists turn together, as entry i of one belongs to entry i of the other.
  std::reverse(shapes_.begin(), shapes_.end());
  std::reverse(kept_.begin(), kept_.end());
  return shapes_;
}

CoveredSpans::Words CoveredSpans::Of(std::size_t shape, std::size_t& at) const {
  // With shapes 3, 7, 9 and at 2, asking for 7 finds it already passed, and the search sets at
  // back to 1.
  if (at > shapes_.size() || (at > 0 && shapes_[at - 1] >= shape)) {
    at = static_cast<std::size_t>(
        std::lower_bound(shapes_.begin(), shapes_.end(), shape) -
        shapes_.begin());
  }
  while (at < shapes_.size() && shapes_[at] < shape) ++at;
  if (at == shapes_.size() || shapes_[at] != shape) return {};
  const Kept kept = kept_[at++];
  return {At(kept.at), kept.words};
}

}  // namespace picture
