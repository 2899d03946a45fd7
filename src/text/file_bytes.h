#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace text {

// The whole content of a file in memory of its own. Font files are read
// whole, and on virtual machines touching fresh memory page by page costs
// more than reading into it; memory whose pages the kernel provides in one
// call costs a fraction of that, so the buffer is mapped for it directly.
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
    return {data_, size_};
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace text
