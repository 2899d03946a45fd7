#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

// Declared here so that users of this header need not see ISA-L.
struct isal_zstream;

namespace picture {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Streams an 8-bit truecolour PNG (IHDR, IDAT, IEND; no interlace) row by
// row into an open file, so the image never exists whole. Deflate is ISA-L's
// igzip level 1, framed as PNG here: PNG libraries deflate only through zlib.
// png_bench, 800 x 20 000: 1.17 GB/s against libpng with zlib level 1's
// 137 MB/s, in a file 9% larger (4.37 against 4.01 MB); a whole run of
// complete-12-300 (800 x 118 340): 1.04 s -> 0.40 s of CPU time.
//
// Rows are deflated in bands of a few hundred KiB and leave in large IDAT
// chunks, so the file sees few, large writes: a failing write shows at the
// call that fills a band or a chunk, or at Finish, not at its own row.
// Errors are texts: the system's for a failed write (EIO's if it gives none),
// the writer's own for a refused size or a misuse. After the first error
// every call returns it again and writes nothing; what was written stays.
class PngWriter {
 public:
  // `file` stays the caller's and must stay open until Finish.
  explicit PngWriter(std::FILE* file);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Writes the signature and the header. A side outside 1 .. 2^31 - 1 (PNG's
  // limit) is refused, and buffers that cannot be had throw std::bad_alloc,
  // both before a byte is written.
  [[nodiscard]] std::optional<std::string> Start(std::uint32_t width,
                                                 std::uint32_t height);
  // The next row: 3 * width bytes, R, G, B per pixel, left to right.
  // REQUIRES: Start succeeded; at most `height` rows in all.
  [[nodiscard]] std::optional<std::string> WriteRow(
      std::span<const std::uint8_t> row);
  // Ends the stream and writes IEND; every row must have been written.
  // Closing the file (did the last bytes reach the disk?) stays the caller's.
  [[nodiscard]] std::optional<std::string> Finish();

 private:
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    [[nodiscard]] bool Allocate(std::size_t bytes_wanted);
  };

  // The first error, or a misuse: `call` before Start when it needs one
  // (`after_start`), Start again, or anything after Finish.
  [[nodiscard]] std::optional<std::string> CheckOrder(const char* call,
                                                      bool after_start);
  [[nodiscard]] std::optional<std::string> Fail(std::string error);
  [[nodiscard]] std::optional<std::string> Deflate(bool end_of_stream);
  [[nodiscard]] std::optional<std::string> WriteChunk(const char (&type)[5],
                                                      std::size_t data_bytes);
  [[nodiscard]] std::optional<std::string> Put(const std::uint8_t* bytes,
                                               std::size_t count);

  std::FILE* file_;
  // Caller-owned deflate state and the level buffer it points into.
  std::unique_ptr<isal_zstream> stream_;
  Buffer level_buffer_;
  // Filtered rows, each behind its filter byte, waiting to be deflated.
  Buffer band_;
  std::size_t band_used_ = 0;
  // One chunk as it goes to the file: length and type, data, CRC.
  Buffer chunk_;
  std::size_t chunk_data_ = 0;

  std::size_t row_bytes_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t rows_ = 0;
  bool started_ = false;
  bool finished_ = false;
  std::optional<std::string> error_;
};

}  // namespace picture
