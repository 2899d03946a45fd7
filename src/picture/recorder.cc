#include "picture/recorder.h"

#include <algorithm>
#include <utility>

#include "picture/blitter.h"

namespace picture {

Recorder::Recorder(std::string path, std::uint32_t height, Lettering& lettering,
                   CullMode cull, Replay replay, Allowance* allowance)
    : path_(std::move(path)),
      height_(height),
      lettering_(lettering),
      cull_(cull),
      replay_(replay),
      record_(allowance),
      graph_rows_(Raster::Unfilled(
          kCanvasWidth, static_cast<int>(std::min<std::uint32_t>(
                            height, static_cast<std::uint32_t>(kGraphRows))))) {
}

void Recorder::Fill(Rgb colour) {
  if (graph_drawn_) return;
  // The fill covers everything recorded so far.
  record_.Clear();
  Blitter(graph_rows_).Fill(colour);
  graph_filled_ = true;
  text_background_ = colour;
}

void Recorder::Line(Pixel a, Pixel b, int width, Rgb colour) {
  if (graph_drawn_) return;
  record_.AddLink(a, b, width, colour);
}

std::optional<text::FontError> Recorder::NodeElement(Pixel centre,
                                                     std::string_view label,
                                                     Rgb disc_colour) {
  if (graph_drawn_) return std::nullopt;
  glyphs_.clear();
  // The record makes the runs of the label squares it keeps.
  GlyphList sink(nullptr, glyphs_);
  auto error = lettering_.LayOut(label, text::FontStyle::kBold, kLabelSize,
                                 kCanvasWidth - LabelAnchor(centre).x, sink);
  // Recorded even when its label failed, to be drawn as far as it goes.
  record_.AddElement(centre, disc_colour, glyphs_);
  return error;
}

std::optional<text::FontError> Recorder::ReportLine(std::uint32_t index,
                                                    std::string_view line) {
  glyphs_.clear();
  GlyphList sink(&report_runs_, glyphs_);
  auto error = lettering_.LayOut(line, text::FontStyle::kNormal, kReportSize,
                                 kCanvasWidth - start_x, sink);
  StartRows();
  if (!file_error_) file_error_ = rows_->AddLine(index, glyphs_);
  return error;
}

void Recorder::StartRows() {
  if (!graph_drawn_) {
    // Set first: if memory runs out part way, what was drawn is not redrawn.
    graph_drawn_ = true;
    if (!graph_filled_) Blitter(graph_rows_).Fill(Rgb{0, 0, 0});
    culler_.Cull(cull_, graph_rows_.rows(), record_);
    Render(record_, graph_rows_, replay_);
    record_.Clear();
  }
  if (!rows_) rows_.emplace(graph_rows_, text_background_, height_);
  if (!file_started_) {
    // Set only once Create returned: if memory ran out in it, Finish tries
    // again, and rows go only to an encoder that exists.
    file_error_ = rows_->Create(path_);
    file_started_ = true;
  }
}

std::optional<FileError> Recorder::Finish() {
  if (finished_) return file_error_;
  StartRows();
  finished_ = true;
  if (!file_error_) file_error_ = rows_->Finish();
  return file_error_;
}

}  // namespace picture
