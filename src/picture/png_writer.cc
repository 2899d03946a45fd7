#include "picture/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace picture {
namespace {

// Speed is preferred over size. Measured on this project's pictures (large
// flat areas, a few shapes, text rows): zlib level 1 on unfiltered rows is
// the fastest setting, and its files are within a few percent of levels 2
// and 3. Any row filter costs more time than it saves, and run-length
// matching cannot see the three-byte period of flat colour.
constexpr int kCompressionLevel = 1;
constexpr int kFilters = PNG_FILTER_NONE;
constexpr int kStrategy = Z_DEFAULT_STRATEGY;
// Fewer, larger IDAT chunks mean fewer write calls.
constexpr std::size_t kChunkBytes = 1 << 17;

// libpng refuses taller images than this unless told otherwise; the PNG
// format's own limit is what holds here.
constexpr std::uint32_t kMaxSide = 0x7fffffffU;

struct Header {
  std::uint32_t width;
  std::uint32_t height;
};

}  // namespace

PngWriter::PngWriter(std::FILE* file) : file_(file) {
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &OnError,
                                 &OnWarning);
  if (png_ != nullptr) info_ = png_create_info_struct(png_);
  if (png_ != nullptr) png_set_write_fn(png_, this, &OnWrite, &OnFlush);
}

PngWriter::~PngWriter() {
  if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
}

std::optional<std::string> PngWriter::Start(std::uint32_t width,
                                            std::uint32_t height) {
  const Header header{width, height};
  return Outcome(Run(
      [](png_structp png, png_infop info, const void* argument) {
        const auto* h = static_cast<const Header*>(argument);
        png_set_user_limits(png, kMaxSide, kMaxSide);
        png_set_IHDR(png, info, h->width, h->height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, kCompressionLevel);
        png_set_compression_strategy(png, kStrategy);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilters);
        png_set_compression_buffer_size(png, kChunkBytes);
        png_write_info(png, info);
      },
      &header));
}

std::optional<std::string> PngWriter::WriteRow(
    std::span<const std::uint8_t> row) {
  return Outcome(Run(
      [](png_structp png, png_infop, const void* argument) {
        png_write_row(png, static_cast<png_const_bytep>(argument));
      },
      row.data()));
}

std::optional<std::string> PngWriter::Finish() {
  return Outcome(Run([](png_structp png, png_infop info,
                        const void*) { png_write_end(png, info); },
                     nullptr));
}

// libpng reports every failure by a long jump back to here. Nothing between
// this frame and the libpng call owns a resource, so the frames it skips
// release nothing.
bool PngWriter::Run(Step step, const void* argument) {
  if (png_ == nullptr || info_ == nullptr || !error_.empty()) return false;
  if (setjmp(png_jmpbuf(png_))) return false;
  step(png_, info_, argument);
  return true;
}

std::optional<std::string> PngWriter::Outcome(bool ran) {
  if (ran) return std::nullopt;
  if (error_number_ != 0) return std::string(std::strerror(error_number_));
  if (error_.empty()) error_ = "out of memory";
  return error_;
}

void PngWriter::OnWrite(png_structp png, png_bytep data, std::size_t length) {
  auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, self->file_) != length) {
    self->error_number_ = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void PngWriter::OnFlush(png_structp) {}

void PngWriter::OnError(png_structp png, png_const_charp message) {
  auto* self = static_cast<PngWriter*>(png_get_error_ptr(png));
  self->error_ = message;
  png_longjmp(png, 1);
}

void PngWriter::OnWarning(png_structp, png_const_charp) {}

}  // namespace picture
