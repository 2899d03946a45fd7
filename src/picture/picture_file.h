#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "picture/png_writer.h"

namespace picture {

// Why a picture file could not be created, written or closed: the system's
// error text, or the encoder's message.
struct FileError {
  std::string text;
};

// A PNG file made row by row, top to bottom: the rows come from above; this
// layer only encodes and writes them.
class PictureFile {
 public:
  PictureFile() = default;
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  // Creates or truncates `path` and starts a width x height picture in it.
  [[nodiscard]] std::optional<FileError> Create(const std::string& path,
                                                std::uint32_t width,
                                                std::uint32_t height);
  // The next row: 3 * width bytes, R, G, B per pixel.
  // REQUIRES: Create succeeded.
  [[nodiscard]] std::optional<FileError> WriteRow(
      std::span<const std::uint8_t> row);
  // Ends the picture and closes the file, when a full disk may show last.
  // REQUIRES: every row was written.
  [[nodiscard]] std::optional<FileError> Close();

 private:
  File file_;
  std::unique_ptr<PngWriter> png_;
};

}  // namespace picture
