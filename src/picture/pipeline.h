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
#include "picture/recorder.h"
#include "picture/renderer.h"
#include "picture/row_writer.h"
#include "picture/surface.h"
#include "text/text.h"

namespace picture {

// The switches of the stages below the recorder: a run's are the defaults,
// benchmarks and tests switch them.
struct Stages {
  CullMode cull = CullMode::kAuto;
  Replay replay = Replay::kAuto;
};

// The stages from the painter's calls down to graph.png, one way, each
// started by a call of its own, in this order: the recorder takes the graph
// (recorder.h); Cull thins the record to what can show (culler.h); Render
// draws it into the graph's rows (renderer.h); Write creates the file, and
// the report's lines are laid out as they come and blended into the rows
// as these go to the file top to bottom (row_writer.h); Finish writes the
// rows left.
class Pipeline final : public ReportSurface {
 public:
  // Touches no file; `lettering` must outlive it, and `allowance`, if any,
  // which bounds the record.
  Pipeline(std::string path, std::uint32_t height, Lettering& lettering,
           Stages stages = {}, Allowance* allowance = nullptr);

  // Where the painter draws the graph, until Cull.
  [[nodiscard]] Recorder& recorder() { return recorder_; }
  // The graph's rows take the last fill of the recorder, black without one,
  // and the record is thinned.
  void Cull();
  // REQUIRES: Cull ran.
  void Render();
  // Creates the file. A failure is kept for Finish, and no rows are written.
  // REQUIRES: Render ran.
  void Write();
  // REQUIRES: Write ran; lines come in order of their index.
  [[nodiscard]] std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) override;
  // Runs the stages not yet run, writes the rows left and closes the file:
  // the whole picture after the painter's last call, what was drawn after a
  // failure. A stage that ran out of memory part way is not run again.
  // Gives the first failure to create or write the file; a second call only
  // gives it again.
  [[nodiscard]] std::optional<FileError> Finish();

 private:
  // How far the graph's stages went; each step is set as it starts, so
  // that one which ran out of memory is not run again.
  enum class Step { kRecording, kCulling, kCulled, kRendering, kRendered };

  std::string path_;
  std::uint32_t height_;
  Lettering& lettering_;
  Stages stages_;
  Recorder recorder_;
  Culler culler_;
  // The rows where every shape of the graph lies, unspecified until Cull.
  Raster graph_rows_;
  Step step_ = Step::kRecording;
  std::optional<RowWriter> rows_;
  bool file_started_ = false;
  bool finished_ = false;
  std::optional<FileError> file_error_;
  // The runs of report lines' glyphs.
  GlyphRunsCache report_runs_;
  std::vector<Glyph> glyphs_;
};

}  // namespace picture
