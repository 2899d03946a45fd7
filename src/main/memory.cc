#include "main/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace runner {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kPage = 4096;
// The heap's first growth, and every later one at least.
constexpr int kGrowth = 16 << 20;
// Blocks up to this size come from the heap.
constexpr int kLargestFromHeap = 64 << 20;

}  // namespace

void PrepareHeap() {
  mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
  mallopt(M_TRIM_THRESHOLD, 2 * kLargestFromHeap);
  mallopt(M_TOP_PAD, kGrowth);
  // One block beyond what the heap holds makes it grow now; freed, it stays
  // in the heap, whose pages from the first whole huge page on are then
  // asked to be huge. Growth past it (runs beyond about 32 MB) is mapped
  // apart by the kernel and gets ordinary pages. Small runs gain too: the
  // example touches about 3 MB of heap, and a few huge pages cost less than
  // the ordinary pages' faults (200 to 600 page faults against 1 070, and
  // 6.7 against 7.1 ms of CPU time: medians of 300 alternated whole runs
  // with and without this block).
  void* block = std::malloc(kGrowth);
  if (block == nullptr) return;
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) &
                     ~(kHugePage - 1);
  std::free(block);
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kPage - 1);
  if (end > start) {
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
}

}  // namespace runner
