#include "support/page_array.h"

#include <sys/mman.h>

namespace support {

void* MapPages(std::size_t bytes) {
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void* RemapPages(void* pages, std::size_t bytes, std::size_t new_bytes) {
  void* moved = mremap(pages, bytes, new_bytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}

void UnmapPages(void* pages, std::size_t bytes) { munmap(pages, bytes); }

void ForgetPages(void* pages, std::size_t bytes) {
  // Private anonymous pages given back read as zero, as the array promises.
  // Refused, they stay as they are, which costs only the memory.
  static_cast<void>(madvise(pages, bytes, MADV_DONTNEED));
}

}  // namespace support
