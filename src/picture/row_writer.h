#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "picture/glyph_runs.h"
#include "picture/picture_file.h"
#include "picture/raster.h"
#include "picture/style.h"

namespace picture {

// The rows of graph.png from the top down, into its file: rows of `held`
// where it has them, `below` elsewhere, with each report line's glyphs
// blended in as the line comes. A line touches only a few dozen rows around
// its anchor, so a window of that many rows moves down the picture and
// every row above it goes to the file: however long the report, the rows
// below the graph never exist whole.
class RowWriter {
 public:
  // REQUIRES: `held` is kCanvasWidth wide, starts at row 0 and outlives the
  // writer.
  RowWriter(const Raster& held, Rgb below, std::uint32_t height);

  // Creates or truncates the file at `path` and starts the picture.
  [[nodiscard]] std::optional<FileError> Create(const std::string& path);
  // Blends the glyph squares of report line `index`, text-local to its
  // anchor (start_x, ReportRow(index)), writing first every row above
  // what the line can touch.
  // REQUIRES: Create succeeded; lines come in order of their index.
  [[nodiscard]] std::optional<FileError> AddLine(std::uint32_t index,
                                                 std::span<const Glyph> glyphs);
  // Writes the rows left and closes the file.
  // REQUIRES: Create succeeded.
  [[nodiscard]] std::optional<FileError> Finish();

 private:
  // Writes every row above `first` and makes the window hold rows first ..
  // last - 1 with everything blended into them so far.
  [[nodiscard]] std::optional<FileError> Advance(int first, int last);
  [[nodiscard]] std::span<const std::uint8_t> Source(int y) const;
  [[nodiscard]] std::optional<FileError> WriteUntil(std::int64_t end);

  PictureFile file_;
  const Raster& held_;
  // One row of `below`.
  Raster below_;
  Raster window_;
  std::uint32_t height_;
  // The next row to write. The encoder refuses heights beyond 2^31 - 1, so
  // rows fit an int whenever rows are written.
  int next_ = 0;
  // Window rows from its first row up to here hold real pixels.
  int window_end_ = 0;
};

}  // namespace picture
