#include "text/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace text {
namespace {

std::string IoError(int error) {
  return "Io(" + std::string(std::strerror(error)) + ")";
}

// A size found beforehand only counts below this bound; beyond it the
// buffer grows as the file is read.
constexpr off_t kMaxGuess = off_t{1} << 28;

struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

}  // namespace

FileBytes::~FileBytes() {
  Unmap();
  if (data_ != nullptr) munmap(data_, capacity_);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      file_size_(std::exchange(other.file_size_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    Unmap();
    file_ = std::exchange(other.file_, nullptr);
    file_size_ = std::exchange(other.file_size_, 0);
    if (data_ != nullptr) munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool FileBytes::Reserve(std::size_t capacity) {
  Unmap();
  if (capacity <= capacity_) return true;
  void* mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* data = static_cast<std::uint8_t*>(mapped);
  if (size_ > 0) std::memcpy(data, data_, size_);
  if (data_ != nullptr) munmap(data_, capacity_);
  data_ = data;
  capacity_ = capacity;
  return true;
}

void FileBytes::Unmap() {
  if (file_ != nullptr) munmap(file_, file_size_);
  file_ = nullptr;
  file_size_ = 0;
}

bool FileBytes::Map(int fd, const struct stat& status) {
  if (!S_ISREG(status.st_mode) || status.st_size <= 0) return false;
  const auto size = static_cast<std::size_t>(status.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return false;
  file_ = static_cast<std::uint8_t*>(mapped);
  file_size_ = size;
  return true;
}

std::optional<std::string> FileBytes::Read(const std::string& path) {
  size_ = 0;
  Unmap();
  // One open for both ways: a pipe opened twice could lose what its writer
  // sent in between.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IoError(errno);
  const FdCloser closer{fd};
  struct stat status {};
  const bool known = fstat(fd, &status) == 0;
  if (known && Map(fd, status)) return std::nullopt;
  // One byte beyond the size found, so that the read that fills the buffer
  // exactly is known to have met the end of file.
  std::size_t wanted = std::size_t{1} << 16;
  if (known && S_ISREG(status.st_mode) && status.st_size > 0 &&
      status.st_size < kMaxGuess) {
    wanted = static_cast<std::size_t>(status.st_size) + 1;
  }
  if (!Reserve(wanted)) return IoError(errno);
  while (true) {
    if (size_ == capacity_ && !Reserve(capacity_ * 2)) return IoError(errno);
    const ssize_t got = read(fd, data_ + size_, capacity_ - size_);
    if (got == 0) return std::nullopt;
    if (got < 0) {
      if (errno == EINTR) continue;
      return IoError(errno);
    }
    size_ += static_cast<std::size_t>(got);
  }
}

}  // namespace text
