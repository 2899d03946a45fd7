#include "picture/png_writer.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

namespace picture {
namespace {

// Rows go unfiltered (None): the fastest, and on these pictures (flat colour,
// anti-aliased lines, discs, text) also the smallest, as flat colour deflates
// well as a three-byte repeat and differences only turn the edges of
// anti-aliased text into more distinct bytes. igzip level 1 on raw rows of
// complete-12-300 (800 x 118 340), its top 940 rows (the graph) and
// examples/Data.txt (800 x 1 020); AMD EPYC, 256 KiB bands:
//                 None             Sub              Up
//   complete      119 ms 17.97 MB  200 ms 22.87 MB  199 ms 23.00 MB
//   its graph     1.0 ms 103 KB    1.7 ms 119 KB    1.8 ms 127 KB
//   Data.txt      0.5 ms 35 KB     1.2 ms 39 KB     1.2 ms 40 KB
constexpr std::uint8_t kFilterNone = 0;

// igzip's fastest level that compresses (figures in png_writer.h); the level
// and its buffer must agree.
constexpr int kDeflateLevel = 1;
constexpr std::size_t kDeflateLevelBuffer = ISAL_DEF_LVL1_DEFAULT;

// Rows are deflated a band at a time: large enough that igzip's per-call
// work vanishes, small enough to stay in the second-level cache.
constexpr std::size_t kBandBytes = std::size_t{256} << 10;
constexpr std::size_t kIdatBytes = std::size_t{1} << 20;
static_assert(kIdatBytes >= 13, "the chunk buffer also holds IHDR's data");
// The length and type before a chunk's data, the CRC after it.
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kChunkTail = 4;
// igzip takes at most this much input per call.
constexpr std::size_t kMaxDeflateInput =
    std::numeric_limits<std::uint32_t>::max();

constexpr std::uint32_t kMaxSide = 0x7fffffffU;

constexpr std::uint8_t kSignature[] = {0x89, 'P',  'N',  'G',
                                       '\r', '\n', 0x1a, '\n'};

void PutBigEndian(std::uint32_t value, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

bool PngWriter::Buffer::Allocate(std::size_t bytes_wanted) {
  // No zeroing: the bytes are all written before they are read.
  bytes.reset(new (std::nothrow) std::uint8_t[bytes_wanted]);
  size = bytes ? bytes_wanted : 0;
  return bytes != nullptr;
}

PngWriter::PngWriter(std::FILE* file)
    : file_(file), stream_(std::make_unique<isal_zstream>()) {}

PngWriter::~PngWriter() = default;

std::optional<std::string> PngWriter::Start(std::uint32_t width,
                                            std::uint32_t height) {
  if (auto error = CheckOrder("Start", false)) return error;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return Fail("a PNG image is 1 to 2147483647 pixels wide and high, not " +
                std::to_string(width) + " x " + std::to_string(height));
  }
  started_ = true;
  row_bytes_ = std::size_t{3} * width;
  const std::size_t filtered_row = 1 + row_bytes_;
  const std::size_t band_rows = std::max<std::size_t>(
      1, std::min<std::size_t>(height, kBandBytes / filtered_row));
  if (!level_buffer_.Allocate(kDeflateLevelBuffer) ||
      !band_.Allocate(band_rows * filtered_row) ||
      !chunk_.Allocate(kChunkHead + kIdatBytes + kChunkTail)) {
    // Memory, not the file: a writer made once there is some may succeed.
    started_ = false;
    throw std::bad_alloc();
  }
  height_ = height;

  isal_zstream& stream = *stream_;
  isal_deflate_init(&stream);
  stream.level = kDeflateLevel;
  stream.level_buf = level_buffer_.bytes.get();
  stream.level_buf_size = static_cast<std::uint32_t>(level_buffer_.size);
  stream.gzip_flag = IGZIP_ZLIB;

  if (auto error = Put(kSignature, sizeof kSignature)) return error;
  std::uint8_t* header = chunk_.bytes.get() + kChunkHead;
  PutBigEndian(width, header);
  PutBigEndian(height, header + 4);
  // 8 bits per sample, truecolour, deflate, adaptive filters, no interlace.
  const std::uint8_t rest[] = {8, 2, 0, 0, 0};
  std::copy(std::begin(rest), std::end(rest), header + 8);
  return WriteChunk("IHDR", 13);
}

std::optional<std::string> PngWriter::WriteRow(
    std::span<const std::uint8_t> row) {
  if (auto error = CheckOrder("WriteRow", true)) return error;
  if (row.size() != row_bytes_) {
    return Fail("a PNG row of " + std::to_string(row.size()) +
                " bytes where the width takes " + std::to_string(row_bytes_));
  }
  if (rows_ == height_) return Fail("more PNG rows than the image's height");
  ++rows_;
  std::uint8_t* filtered = band_.bytes.get() + band_used_;
  filtered[0] = kFilterNone;
  std::memcpy(filtered + 1, row.data(), row_bytes_);
  band_used_ += 1 + row_bytes_;
  if (band_used_ + 1 + row_bytes_ <= band_.size) return std::nullopt;
  return Deflate(false);
}

std::optional<std::string> PngWriter::Finish() {
  if (auto error = CheckOrder("Finish", true)) return error;
  if (rows_ != height_) {
    return Fail("a PNG finished after " + std::to_string(rows_) + " of " +
                std::to_string(height_) + " rows");
  }
  finished_ = true;
  if (auto error = Deflate(true)) return error;
  if (chunk_data_ > 0) {
    if (auto error = WriteChunk("IDAT", chunk_data_)) return error;
  }
  return WriteChunk("IEND", 0);
}

// Deflates the band into the chunk buffer, writing every chunk that fills.
// No flush between bands, so matches reach back across them and no block
// ends early; the stream and its checksum end only at Finish.
std::optional<std::string> PngWriter::Deflate(bool end_of_stream) {
  isal_zstream& stream = *stream_;
  std::uint8_t* next = band_.bytes.get();
  std::size_t left = band_used_;
  band_used_ = 0;
  const std::size_t chunk_capacity = chunk_.size - kChunkHead - kChunkTail;
  for (;;) {
    const std::size_t piece = std::min(left, kMaxDeflateInput);
    stream.next_in = next;
    stream.avail_in = static_cast<std::uint32_t>(piece);
    stream.flush = NO_FLUSH;
    stream.end_of_stream = end_of_stream && piece == left ? 1 : 0;
    do {
      stream.next_out = chunk_.bytes.get() + kChunkHead + chunk_data_;
      stream.avail_out =
          static_cast<std::uint32_t>(chunk_capacity - chunk_data_);
      if (const int status = isal_deflate(&stream); status != COMP_OK) {
        return Fail("igzip failed with status " + std::to_string(status));
      }
      chunk_data_ = chunk_capacity - stream.avail_out;
      if (chunk_data_ == chunk_capacity) {
        if (auto error = WriteChunk("IDAT", chunk_data_)) return error;
      }
    } while (stream.avail_in > 0 ||
             (stream.end_of_stream != 0 &&
              stream.internal_state.state != ZSTATE_END));
    next += piece;
    left -= piece;
    if (left == 0) return std::nullopt;
  }
}

// Writes the chunk whose data sits in the chunk buffer, and empties it.
std::optional<std::string> PngWriter::WriteChunk(const char (&type)[5],
                                                 std::size_t data_bytes) {
  std::uint8_t* chunk = chunk_.bytes.get();
  PutBigEndian(static_cast<std::uint32_t>(data_bytes), chunk);
  std::memcpy(chunk + 4, type, 4);
  // Over type and data; ISA-L's reflected CRC-32 is PNG's and zlib's.
  PutBigEndian(crc32_gzip_refl(0, chunk + 4, 4 + data_bytes),
               chunk + kChunkHead + data_bytes);
  chunk_data_ = 0;
  return Put(chunk, kChunkHead + data_bytes + kChunkTail);
}

std::optional<std::string> PngWriter::Put(const std::uint8_t* bytes,
                                          std::size_t count) {
  errno = 0;
  // Some streams (unbuffered cookie streams among them) report a failed
  // write only through the error flag.
  if (std::fwrite(bytes, 1, count, file_) == count && std::ferror(file_) == 0) {
    return std::nullopt;
  }
  return Fail(std::strerror(errno != 0 ? errno : EIO));
}

std::optional<std::string> PngWriter::CheckOrder(const char* call,
                                                 bool after_start) {
  if (error_) return error_;
  if (started_ != after_start) {
    return Fail(std::string("PngWriter::") + call +
                (after_start ? " before Start" : " after Start"));
  }
  if (finished_)
    return Fail(std::string("PngWriter::") + call + " after Finish");
  return std::nullopt;
}

std::optional<std::string> PngWriter::Fail(std::string error) {
  error_ = std::move(error);
  return error_;
}

}  // namespace picture
