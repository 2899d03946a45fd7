#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace support {

// The whole content of a file, read into memory of its own. Read, never
// mapped: a mapped file that shrinks while its bytes are in use (a package
// upgrade rewriting a font) kills the process with SIGBUS at the first page
// past its new end, while bytes that were read stay as they were.
//
// The memory is reused by the next Read when it is large enough, and comes
// from the kernel with all its pages in one call: touching fresh memory
// page by page costs more than reading into it.
class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;

  // Replaces the content with that of the file at `path`, read to its end
  // (a pipe too). On failure gives the system's error; the content is then
  // unspecified. Memory for the bytes that cannot be had throws
  // std::bad_alloc, as a container's would: it is no property of the file.
  [[nodiscard]] std::optional<std::error_code> Read(const std::string& path);

  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return {data_, size_};
  }
  [[nodiscard]] std::string_view text() const {
    return {reinterpret_cast<const char*>(data_), size_};
  }

 private:
  // Makes room for `capacity` bytes, keeping the content. False if the
  // memory cannot be had.
  bool Reserve(std::size_t capacity);
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace support
