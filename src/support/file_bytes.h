#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace support {

// The size of the file open at `fd` when the system tells it beforehand: a
// regular file that is not empty.
[[nodiscard]] std::optional<std::size_t> KnownSize(int fd);

// The whole content of a file, read into memory of its own. Read, never
// mapped: a mapped file that shrinks while its bytes are in use (a package
// upgrade rewriting a font) kills the process with SIGBUS at the first page
// past its new end, while bytes that were read stay as they were.
//
// The memory is reused by the next ReadUtf8Text when it is large enough. For
// the size that the system gives beforehand it comes from the kernel with all
// its pages in one call: touching fresh memory page by page costs more than
// reading into it. Past that size nothing is known to be needed, so the
// buffer grows by moving its mapping, without copying and without touching
// a page before a read writes it: an endless input costs what it delivered,
// never a block of memory asked for at once.
class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;

  // Replaces the content with that of the file at `path`, which must be
  // UTF-8 text, read to its end (a pipe too). Checks the bytes as they
  // arrive and stops reading at the first one that cannot be UTF-8, which
  // gives std::errc::illegal_byte_sequence, as does a file whose last
  // sequence is cut short: an endless input of such bytes (/dev/urandom) is
  // thus read only as far as that byte. Other failures give the system's
  // error. The content is unspecified after any failure. Memory for the
  // bytes that cannot be had throws std::bad_alloc, as a container's would:
  // it is no property of the file. So does a file of more than `most_bytes`:
  // a regular one before a byte of it is read, any other once its bytes
  // would pass the bound, which no buffer then ever does.
  [[nodiscard]] std::optional<std::error_code> ReadUtf8Text(
      const std::string& path, std::size_t most_bytes);

  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return {data_, size_};
  }
  [[nodiscard]] std::string_view text() const {
    return {reinterpret_cast<const char*>(data_), size_};
  }

 private:
  // Makes room for the whole file open at `fd` where its size is known,
  // else for a first part of it, never for more than `most_bytes` and one
  // byte to see the end by. Throws std::bad_alloc as ReadUtf8Text does.
  void ReserveFor(int fd, std::size_t most_bytes);
  enum class Pages { kPresent, kOnDemand };
  // Makes room for `capacity` bytes, keeping the content. Fresh memory
  // comes with its pages as `pages` says; a buffer that holds bytes grows
  // with its new pages on demand. False if the memory cannot be had.
  bool Reserve(std::size_t capacity, Pages pages);
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace support
