#include "picture/covered_spans.h"

#include <algorithm>

#include "picture/fingerprint.h"

namespace picture {
namespace {

// 32 KiB of slots: a crowd's verdicts repeat within a few hundred elements.
constexpr std::size_t kSlots = 4096;

}  // namespace

void CoveredSpans::Clear() {
  shapes_.clear();
  kept_.clear();
  words_.clear();
  slots_.assign(kSlots, Kept{});
}

CoveredSpans::Kept CoveredSpans::Keep(Words words) {
  std::uint64_t hash = words.size();
  for (const std::uint64_t word : words) hash = Fingerprint(hash ^ word);
  Kept& slot = slots_[hash & (kSlots - 1)];
  if (slot.words == words.size() &&
      std::equal(words.begin(), words.end(), words_.begin() + slot.at)) {
    return slot;
  }
  slot = {static_cast<std::uint32_t>(words_.size()),
          static_cast<std::uint32_t>(words.size())};
  words_.insert(words_.end(), words.begin(), words.end());
  return slot;
}

void CoveredSpans::Give(std::size_t shape, Kept kept) {
  shapes_.push_back(shape);
  kept_.push_back(kept);
}

std::span<std::size_t> CoveredSpans::Finish() {
  std::reverse(shapes_.begin(), shapes_.end());
  std::reverse(kept_.begin(), kept_.end());
  return shapes_;
}

CoveredSpans::Words CoveredSpans::Of(std::size_t shape, std::size_t& at) const {
  if (at > shapes_.size() || (at > 0 && shapes_[at - 1] >= shape)) {
    at = static_cast<std::size_t>(
        std::lower_bound(shapes_.begin(), shapes_.end(), shape) -
        shapes_.begin());
  }
  while (at < shapes_.size() && shapes_[at] < shape) ++at;
  if (at == shapes_.size() || shapes_[at] != shape) return {};
  const Kept kept = kept_[at++];
  return {words_.data() + kept.at, kept.words};
}

}  // namespace picture
