#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Keeps the glyph squares a lettering hands over as the picture's glyphs,
// with their runs from `runs`; without a cache they have none, and are
// blended byte by byte.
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

// The surface behind graph.png, where the painter's calls enter the
// picture and go down it in one direction.
//
// Texts are laid out here, once, as they come: a label's glyph squares go
// into the record with its node element, a report line's straight into the
// rows being written. Its font failure is found then and returned at once;
// no layer below knows fonts. Links and node elements are recorded
// (record.h) until the graph is complete, which the first report line (or
// Finish) tells. Then the culler thins the record to what can show
// (culler.h), the renderer draws that into the rows the graph can reach
// (renderer.h), and the row writer creates the file and writes the rows top
// to bottom (row_writer.h), each report line blended in as it comes.
class Recorder final : public Surface {
 public:
  // Touches no file. `lettering` must outlive the recorder. `cull` and
  // `replay` are handed to the culler and the renderer; the defaults are
  // what a run uses, the benchmarks and tests switch them.
  Recorder(std::string path, std::uint32_t height, Lettering& lettering,
           CullMode cull = CullMode::kAuto, Replay replay = Replay::kAuto);

  // The graph's rows are drawn at the first report line: a fill, link or
  // node element after it draws nothing, as the painter never asks.
  // Links and elements are what the painter draws (record.h's REQUIRES).
  void Fill(Rgb colour) override;
  void Line(Pixel a, Pixel b, int width, Rgb colour) override;
  [[nodiscard]] std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) override;
  // Creates the file at the first line. A failure to write it is kept for
  // Finish, and no further rows are written.
  [[nodiscard]] std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) override;

  // Writes the rows not written yet and closes the file: after the
  // painter's last call the whole picture, after a failure the picture
  // drawn so far. Gives the first failure to create or write the file; a
  // second call only gives it again.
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
  // first fill, or black if none comes before they are drawn.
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
