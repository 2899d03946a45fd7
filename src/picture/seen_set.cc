/*
 * Hash set of fingerprints whose low bits choose the slot. SeenBefore makes room through Grow,
 * then probes; Grow doubles and rehashes, or at the size cap wipes the table instead.
 */
#include "picture/seen_set.h"

#include <algorithm>
#include <utility>

namespace picture {

bool SeenSet::SeenBefore(std::uint64_t fingerprint) {
  if (fingerprint == 0) fingerprint = 1;
  // At most three quarters full, so probes stay short.
  if (4 * (size_ + 1) > 3 * slots_.size()) Grow();
  // With 1024 slots, 768 entries fit and the next call grows the table. An empty slot therefore
  // remains, which ends the probe below.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = fingerprint & mask;; i = (i + 1) & mask) {
    if (slots_[i] == fingerprint) return true;
    if (slots_[i] == 0) {
      slots_[i] = fingerprint;
      ++size_;
      return false;
    }
  }
}

void SeenSet::Clear() {
  std::fill(slots_.begin(), slots_.end(), std::uint64_t{0});
  size_ = 0;
}

void SeenSet::Grow() {
  if (slots_.size() >= kMostSlots) {
    Clear();
    return;
  }
  std::vector<std::uint64_t> old = std::exchange(
      slots_,
      std::vector<std::uint64_t>(slots_.empty() ? 1024 : 2 * slots_.size(), 0));
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t fingerprint : old) {
    if (fingerprint == 0) continue;
    std::size_t i = fingerprint & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = fingerprint;
  }
}

}  // namespace picture
