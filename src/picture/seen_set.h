#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/fingerprint.h"

namespace picture {

// Remembers fingerprints of things met before, eight bytes each, so culling
// covers a link drawn again and again only once. A shared fingerprint only
// makes culling find less hidden; no pixel depends on it. At most kMostSlots
// slots (8 MiB), as a graph of millions of links draws most of them once and
// would otherwise keep a fingerprint of each beside the graph: when they fill
// up it forgets everything, which only costs a covering again. Callgrind,
// picture stage, AMD EPYC, against covering every link: random-1000-5-3000
// 1.44 G instructions against 1.98 G; ring-500 and bignodes-200000 within
// 0.1 %.
class SeenSet {
 public:
  // Whether `fingerprint` was met and not forgotten; remembered either way.
  [[nodiscard]] bool SeenBefore(std::uint64_t fingerprint);
  // Forgets every fingerprint, keeping the memory.
  void Clear();

 private:
  static constexpr std::size_t kMostSlots = std::size_t{1} << 20;

  void Grow();

  // Open addressing with linear probing; 0 marks an empty slot.
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

}  // namespace picture
