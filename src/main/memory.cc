#include "main/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace runner {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kPage = 4096;
// The heap's first growth, and every later one at least.
constexpr int kGrowth = 16 << 20;
// Blocks up to this size come from the heap.
constexpr int kLargestFromHeap = 64 << 20;
// What the run holds beside the data file's bytes while it reads them: its
// code, the libraries, the heap's first growth. Left out of the file's
// share, so that the whole process, not only the file, stays within half
// of the memory available (a link to /dev/zero, bounded by the half alone,
// peaked 1.3 MB above it).
constexpr std::uint64_t kBesideTheData = std::uint64_t{64} << 20;

// The memory available now, from /proc/meminfo (whose first lines hold it),
// else from sysinfo; nothing when the system tells neither.
std::optional<std::uint64_t> AvailableNow() {
  std::array<char, 4096> text{};
  const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const ssize_t got = read(fd, text.data(), text.size());
    close(fd);
    if (got > 0) {
      if (const auto bytes =
              MemAvailable({text.data(), static_cast<std::size_t>(got)})) {
        return bytes;
      }
    }
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  return (std::uint64_t{info.freeram} + info.bufferram) * info.mem_unit;
}

}  // namespace

std::optional<std::uint64_t> MemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  const std::size_t at = meminfo.find(kKey);
  if (at == std::string_view::npos || (at > 0 && meminfo[at - 1] != '\n')) {
    return std::nullopt;
  }
  meminfo.remove_prefix(at + kKey.size());
  while (!meminfo.empty() && meminfo.front() == ' ') meminfo.remove_prefix(1);
  std::uint64_t kib = 0;
  const auto [end, error] =
      std::from_chars(meminfo.data(), meminfo.data() + meminfo.size(), kib);
  const std::string_view unit(
      end, static_cast<std::size_t>(meminfo.data() + meminfo.size() - end));
  if (error != std::errc() || unit.substr(0, 3) != " kB" ||
      kib > std::numeric_limits<std::uint64_t>::max() / 1024) {
    return std::nullopt;
  }
  return kib * 1024;
}

RunLimits MachineLimits() {
  const auto available = AvailableNow();
  if (!available) return {std::numeric_limits<std::size_t>::max()};
  const std::uint64_t half = *available / 2;
  return {static_cast<std::size_t>(half - std::min(kBesideTheData, half / 2))};
}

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
