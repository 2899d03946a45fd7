#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/allowance.h"
#include "picture/culler.h"
#include "picture/glyph_runs.h"
#include "picture/lettering.h"
#include "picture/raster.h"
#include "picture/record.h"
#include "picture/renderer.h"
#include "picture/row_writer.h"
#include "picture/surface.h"
#include "text/text.h"

namespace picture {

// Keeps a lettering's glyph squares as the picture's glyphs, with runs from
// `runs`; without a cache they have none and blend byte by byte.
class GlyphList final : public text::GlyphSink {
 public:
  GlyphList(GlyphRunsCache* runs, std::vector<Glyph>& glyphs)
      : runs_(runs), glyphs_(glyphs) {}
  void Add(const text::GlyphSquare& square) override {
    glyphs_.push_back(
        {square.x, square.y, square.size, square.coverage,
         runs_ ? &runs_->RunsOf(square.coverage, square.size) : nullptr});
  }

 private:
  GlyphRunsCache* runs_;
  std::vector<Glyph>& glyphs_;
};

// The surface behind graph.png: the painter's calls enter the picture here
// and go down it one way. Texts are laid out once, as they come (a label's
// squares into the record with its element, a report line's into the rows
// being written), so a font failure returns at once and no layer below
// knows fonts. Links and elements are recorded (record.h) until the first
// report line, or Finish, ends the graph; then the culler thins the record
// to what can show (culler.h), the renderer draws it into the graph's rows
// (renderer.h), and the row writer creates the file and writes the rows top
// to bottom, blending in report lines as they come (row_writer.h).
class Recorder final : public Surface {
 public:
  // Touches no file; `lettering` must outlive it. `cull` and `replay` go to
  // the culler and renderer: a run's defaults, switched by benchmarks, tests.
  // `allowance`, if any, bounds the record and must outlive the recorder.
  Recorder(std::string path, std::uint32_t height, Lettering& lettering,
           CullMode cull = CullMode::kAuto, Replay replay = Replay::kAuto,
           Allowance* allowance = nullptr);

  // The first report line draws the graph's rows: a fill, link or element
  // after it, which the painter never asks for, draws nothing. Links and
  // elements are as the painter draws them (record.h's REQUIRES).
  void Fill(Rgb colour) override;
  void Line(Pixel a, Pixel b, int width, Rgb colour) override;
  [[nodiscard]] std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) override;
  // Creates the file at the first line. A failure to write it is kept for
  // Finish, and no further rows are written.
  [[nodiscard]] std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) override;

  // Writes the rows left and closes the file: the whole picture after the
  // painter's last call, what was drawn after a failure. Gives the first
  // failure to create or write the file; a second call only gives it again.
  [[nodiscard]] std::optional<FileError> Finish();

 private:
  // Draws the graph and creates the file, once.
  void StartRows();

  std::string path_;
  std::uint32_t height_;
  Lettering& lettering_;
  CullMode cull_;
  Replay replay_;
  Record record_;
  Culler culler_;
  // The rows where every shape of the graph lies, unspecified until the
  // first fill, or black, as a raster starts, if none comes before drawing.
  Raster graph_rows_;
  bool graph_filled_ = false;
  // What the rows below the graph's show before any report line.
  Rgb text_background_{};
  bool graph_drawn_ = false;
  bool finished_ = false;
  std::optional<RowWriter> rows_;
  bool file_started_ = false;
  std::optional<FileError> file_error_;
  // The runs of report lines' glyphs.
  GlyphRunsCache report_runs_;
  std::vector<Glyph> glyphs_;
};

}  // namespace picture
