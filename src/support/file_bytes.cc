#include "support/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "support/file_descriptor.h"
#include "support/utf8.h"

namespace support {
namespace {

// A size found beforehand gets its pages at once only below this bound
// (256 MiB, five times bignodes-2000000's data file): a larger file is
// read into pages that come as it is read, so that a file too large for
// the memory fails where its reading does, not in one populated block.
constexpr std::size_t kMaxPresent = std::size_t{1} << 28;
constexpr std::size_t kUnknownSizeGuess = std::size_t{1} << 16;

// The buffer holds at most one byte beyond the bound: a read that fills it
// has passed the bound, and one that ends before has met the end.
std::size_t MostHeld(std::size_t most_bytes) {
  return most_bytes < SIZE_MAX ? most_bytes + 1 : most_bytes;
}

std::error_code LastError() { return {errno, std::generic_category()}; }

}  // namespace

std::optional<std::size_t> KnownSize(int fd) {
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size > 0) {
    return static_cast<std::size_t>(status.st_size);
  }
  return std::nullopt;
}

FileBytes::~FileBytes() { Release(); }

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void FileBytes::Release() {
  if (data_ != nullptr) munmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

bool FileBytes::Reserve(std::size_t capacity, Pages pages) {
  if (capacity <= capacity_) return true;
  if (size_ > 0) {
    // Moving the mapping keeps the bytes without copying them, and the new
    // pages stay untouched until a read writes them.
    void* moved = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(moved);
    capacity_ = capacity;
    return true;
  }
  Release();
  const int populate = pages == Pages::kPresent ? MAP_POPULATE : 0;
  void* mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
  if (mapped == MAP_FAILED) return false;
  data_ = static_cast<std::uint8_t*>(mapped);
  capacity_ = capacity;
  return true;
}

void FileBytes::ReserveFor(int fd, std::size_t most_bytes) {
  // One byte beyond a known size, so that the read that fills the buffer
  // exactly is known to have met the end of file.
  const auto known = KnownSize(fd);
  if (known && *known > most_bytes) throw std::bad_alloc();
  const bool ok =
      known ? Reserve(*known + 1,
                      *known < kMaxPresent ? Pages::kPresent : Pages::kOnDemand)
            : Reserve(std::min(kUnknownSizeGuess, MostHeld(most_bytes)),
                      Pages::kOnDemand);
  if (!ok) throw std::bad_alloc();
}

std::optional<std::error_code> FileBytes::ReadUtf8Text(const std::string& path,
                                                       std::size_t most_bytes) {
  const std::error_code not_utf8 =
      std::make_error_code(std::errc::illegal_byte_sequence);
  size_ = 0;
  Utf8Check check;
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return LastError();
  ReserveFor(file.get(), most_bytes);
  while (true) {
    if (size_ > most_bytes) throw std::bad_alloc();
    if (size_ == capacity_ &&
        !Reserve(std::min(std::max(capacity_, std::size_t{1}) * 2,
                          MostHeld(most_bytes)),
                 Pages::kOnDemand)) {
      throw std::bad_alloc();
    }
    const ssize_t got = read(file.get(), data_ + size_, capacity_ - size_);
    if (got == 0) {
      if (!check.Complete(text())) return not_utf8;
      return std::nullopt;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    size_ += static_cast<std::size_t>(got);
    if (!check.Extend(text())) return not_utf8;
  }
}

}  // namespace support
