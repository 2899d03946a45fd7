#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

// libpng's own types, declared here so that users of this header need not
// see libpng.
struct png_struct_def;
struct png_info_def;

namespace picture {

// An open stdio file, closed when its owner goes.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Streams an 8-bit truecolour PNG (no interlace; only IHDR, IDAT and IEND)
// row by row into an open file, so the image never has to exist whole. Owns
// the libpng write state. Every error comes back as a text: the system's
// error text for a failed write, libpng's message otherwise; after the first
// error every later call returns it again and writes nothing.
class PngWriter {
 public:
  // `file` stays the caller's and must stay open until Finish.
  explicit PngWriter(std::FILE* file);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Writes the signature and the header of a width x height image.
  [[nodiscard]] std::optional<std::string> Start(std::uint32_t width,
                                                 std::uint32_t height);
  // Writes the next row: 3 * width bytes, R, G, B per pixel, left to right.
  [[nodiscard]] std::optional<std::string> WriteRow(
      std::span<const std::uint8_t> row);
  // Writes the end of the image data and IEND. Closing the file (and so
  // learning whether the last bytes reached the disk) stays the caller's.
  [[nodiscard]] std::optional<std::string> Finish();

 private:
  using Step = void (*)(png_struct_def*, png_info_def*, const void*);

  [[nodiscard]] bool Run(Step step, const void* argument);
  [[nodiscard]] std::optional<std::string> Outcome(bool ran);

  static void OnWrite(png_struct_def* png, unsigned char* data,
                      std::size_t length);
  static void OnFlush(png_struct_def* png);
  static void OnError(png_struct_def* png, const char* message);
  static void OnWarning(png_struct_def* png, const char* message);

  std::FILE* file_;
  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  int error_number_ = 0;
  std::string error_;
};

}  // namespace picture
