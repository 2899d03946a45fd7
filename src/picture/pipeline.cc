/*
 * Drives one picture from recorded drawing calls to a file, with step_ marking how far the graph
 * has come. Cull and Render work on the record and graph_rows_, and Write hands those rows to
 * rows_, which takes the report lines after them. Finish catches up on whatever the caller left
 * out.
 */
#include "picture/pipeline.h"

#include <algorithm>
#include <utility>

#include "picture/blitter.h"

namespace picture {

Pipeline::Pipeline(std::string path, std::uint32_t height, Lettering& lettering,
                   Stages stages, Allowance* allowance)
    : path_(std::move(path)),
      height_(height),
      lettering_(lettering),
      stages_(stages),
      recorder_(lettering, allowance),
      graph_rows_(Raster::Unfilled(
          kCanvasWidth, static_cast<int>(std::min<std::uint32_t>(
                            height, static_cast<std::uint32_t>(kGraphRows))))) {
}

void Pipeline::Cull() {
  step_ = Step::kCulling;
  Blitter(graph_rows_).Fill(recorder_.fill().value_or(Rgb{0, 0, 0}));
  culler_.Cull(stages_.cull, graph_rows_.rows(), recorder_.record());
  step_ = Step::kCulled;
}

void Pipeline::Render() {
  step_ = Step::kRendering;
  picture::Render(recorder_.record(), graph_rows_, stages_.replay,
                  culler_.covered());
  // Its memory goes before the rows are written.
  recorder_.Clear();
  step_ = Step::kRendered;
}

void Pipeline::Write() {
  if (!rows_) {
    // Render has already cleared the recorder, so its fill must outlast Clear or this falls back
    // to black.
    rows_.emplace(graph_rows_, recorder_.fill().value_or(Rgb{0, 0, 0}),
                  height_);
  }
  if (!file_started_) {
    // Set only once Create returned: if memory ran out in it, Finish tries
    // again, and rows go only to an encoder that exists.
    file_error_ = rows_->Create(path_);
    file_started_ = true;
  }
}

std::optional<text::FontError> Pipeline::ReportLine(std::uint32_t index,
                                                    std::string_view line) {
  glyphs_.clear();
  GlyphList sink(&report_runs_, glyphs_);
  auto error = lettering_.LayOut(line, text::FontStyle::kNormal, kReportSize,
                                 kCanvasWidth - start_x, sink);
  // Runs even when the layout failed, so glyphs placed before the failure are still drawn. After a
  // file error, lines are only laid out, for their font errors.
  if (!file_error_) file_error_ = rows_->AddLine(index, glyphs_);
  return error;
}

std::optional<FileError> Pipeline::Finish() {
  if (finished_) return file_error_;
  // A stage interrupted at kCulling or kRendering matches neither test and is passed over.
  if (step_ == Step::kRecording) Cull();
  if (step_ == Step::kCulled) Render();
  Write();
  // Set before the last rows go out, so a throw there is not followed by a second attempt.
  finished_ = true;
  if (!file_error_) file_error_ = rows_->Finish();
  return file_error_;
}

}  // namespace picture
