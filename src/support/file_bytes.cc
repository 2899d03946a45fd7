#include "support/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace support {
namespace {

// A size found beforehand only counts below this bound; beyond it the
// buffer grows as the file is read.
constexpr off_t kMaxGuess = off_t{1} << 28;
constexpr std::size_t kUnknownSizeGuess = std::size_t{1} << 16;

// An open file descriptor, closed when its owner goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

std::error_code LastError() { return {errno, std::generic_category()}; }

// The buffer size for the file open at `fd`: one byte beyond its size where
// the system tells it, so that the read that fills the buffer exactly is
// known to have met the end of file.
std::size_t FirstGuess(int fd) {
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size > 0 && status.st_size < kMaxGuess) {
    return static_cast<std::size_t>(status.st_size) + 1;
  }
  return kUnknownSizeGuess;
}

}  // namespace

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

bool FileBytes::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  void* mapped = mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* data = static_cast<std::uint8_t*>(mapped);
  if (size_ > 0) std::memcpy(data, data_, size_);
  const std::size_t size = size_;
  Release();
  data_ = data;
  capacity_ = capacity;
  size_ = size;
  return true;
}

std::optional<std::error_code> FileBytes::Read(const std::string& path) {
  size_ = 0;
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return LastError();
  if (!Reserve(FirstGuess(file.get()))) throw std::bad_alloc();
  while (true) {
    if (size_ == capacity_ && !Reserve(capacity_ * 2)) throw std::bad_alloc();
    const ssize_t got = read(file.get(), data_ + size_, capacity_ - size_);
    if (got == 0) return std::nullopt;
    if (got < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    size_ += static_cast<std::size_t>(got);
  }
}

}  // namespace support
