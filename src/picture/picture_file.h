#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/lettering.h"
#include "picture/raster.h"

namespace picture {

// The plain banded picture behind an output file: what it buys is memory
// that stays flat however tall the picture is.
//
// Only the top rows, where every shape of the graph lies, are held in
// memory; the rows below show one colour until report lines are drawn into
// them. Report lines are only recorded here; their pixels are made band by
// band while the file is written, so the report never exists whole.
//
// The file is created only by Write. Every change clears the saved mark
// and a successful Write sets it; a picture destroyed while not marked
// saved writes its file then, ignoring any failure, so a drawing that stops
// part way still leaves what it drew.
class PictureFile {
 public:
  // Rows held in memory: all of graph_area, plus room for discs and labels
  // of points clamped to its bottom edge.
  static constexpr int kHeldRows = 860;

  // Touches no file. `lettering` must outlive the picture.
  PictureFile(std::string path, std::uint32_t height, Lettering& lettering);
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  // The held rows, for drawing; taking them clears the saved mark.
  [[nodiscard]] Raster& held() {
    saved_ = false;
    return held_;
  }

  // How many rows are held: the canvas's top rows, at most kHeldRows.
  [[nodiscard]] int held_rows() const { return held_.rows(); }

  // Every pixel becomes `colour`; report lines recorded so far are gone.
  void Fill(Rgb colour);

  // Records report line `index`, drawn when the file is written.
  // REQUIRES: `line` is line `index` of the report and outlives the picture.
  void AddReportLine(std::uint32_t index, std::string_view line);

  // Creates or truncates the file and writes the picture as PNG. Returns the
  // system's error text (or the encoder's message) on failure.
  [[nodiscard]] std::optional<std::string> Write();

 private:
  [[nodiscard]] std::optional<std::string> WriteFile();

  std::string path_;
  std::uint32_t height_;
  Lettering& lettering_;
  Raster held_;
  // What the rows below the held ones show before any report line.
  Rgb below_{};
  std::vector<std::string_view> report_lines_;
  bool saved_ = false;
};

}  // namespace picture
