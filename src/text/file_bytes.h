#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace text {

// The whole content of a file in memory. A regular file is mapped read-only
// rather than copied: a font file is several hundred kilobytes of which
// opening a face touches a few pages, and copying it costs milliseconds on a
// virtual machine. Anything else (a pipe, an empty file, a file the system
// will not map) is read into a buffer of its own, whose pages the kernel
// provides in one call, since touching fresh memory page by page costs more
// than reading into it.
class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;

  // Replaces the content with that of the file at `path`, reusing the
  // memory when it is large enough. On failure gives "Io(<system error>)";
  // the content is then unspecified.
  [[nodiscard]] std::optional<std::string> Read(const std::string& path);

  // Makes room for `capacity` bytes ahead of the reads, so a sequence of
  // files reads into one buffer. False if the memory cannot be had.
  bool Reserve(std::size_t capacity);

  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    if (file_ != nullptr) return {file_, file_size_};
    return {data_, size_};
  }

 private:
  // Maps the regular file open at `fd`, whose `status` is given; false if
  // it is not one or cannot be mapped, which leaves reading it to the
  // caller.
  bool Map(int fd, const struct stat& status);
  void Unmap();

  // The mapped file, when the last Read mapped one.
  std::uint8_t* file_ = nullptr;
  std::size_t file_size_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace text
