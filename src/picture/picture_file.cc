/*
 * Writes a PNG through a stdio stream, one row at a time. Create opens the stream and starts the
 * encoder on it, WriteRow feeds the encoder, and Close ends the picture before the stream.
 */
#include "picture/picture_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace picture {
namespace {

FileError WriteError(std::string text) { return {std::move(text)}; }

}  // namespace

// The encoder goes before the file it writes into.
PictureFile::~PictureFile() { png_.reset(); }

std::optional<FileError> PictureFile::Create(const std::string& path,
                                             std::uint32_t width,
                                             std::uint32_t height) {
  // On a repeated Create the old encoder must go first, since it was given the stream that the
  // next line replaces.
  png_.reset();
  file_.reset(std::fopen(path.c_str(), "wb"));
  // The stream fopen could not allocate is memory, as the encoder's is.
  if (!file_ && errno == ENOMEM) throw std::bad_alloc();
  if (!file_) return FileError{std::strerror(errno)};
  png_ = std::make_unique<PngWriter>(file_.get());
  if (auto error = png_->Start(width, height)) {
    return WriteError(std::move(*error));
  }
  return std::nullopt;
}

std::optional<FileError> PictureFile::WriteRow(
    std::span<const std::uint8_t> row) {
  if (auto error = png_->WriteRow(row)) return WriteError(std::move(*error));
  return std::nullopt;
}

std::optional<FileError> PictureFile::Close() {
  if (auto error = png_->Finish()) return WriteError(std::move(*error));
  png_.reset();
  // Ownership is given up before the call because fclose ends the stream even when it fails, and a
  // second close would be undefined.
  if (std::fclose(file_.release()) != 0) {
    return WriteError(std::strerror(errno));
  }
  return std::nullopt;
}

}  // namespace picture
