#include "picture/picture.h"

#include <new>
#include <utility>

#include "picture/chart.h"
#include "picture/drawing.h"
#include "picture/font_lettering.h"
#include "picture/painter.h"

namespace picture {
namespace {

DrawError OutOfMemory() { return {DrawError::Kind::kOutOfMemory, {}}; }

// The picture's stages in order: the nodes laid out, the graph recorded in
// the painter's order, the record culled and rendered into the graph's
// rows, and the file written with the report's lines. A text that fails
// ends the painting, and the stages after it write what was drawn; memory
// that runs out ends the stage it ran out in, and what is left is written
// once more if memory allows.
std::optional<DrawError> DrawStages(graph::NodeList node_list,
                                    std::span<const graph::Path> loops,
                                    std::string_view report,
                                    Pipeline& pipeline) {
  std::optional<text::FontError> font_error;
  std::optional<FileError> file_error;
  try {
    NodePixels node_positions = LayOutNodes(node_list);
    font_error = PaintGraph(std::move(node_list), node_positions, loops,
                            pipeline.recorder());
    // A large graph's rows are written with the report: the two need not
    // be held at once.
    node_positions = NodePixels();
    pipeline.Cull();
    pipeline.Render();
    pipeline.Write();
    if (!font_error) font_error = PaintReport(report, pipeline);
    file_error = pipeline.Finish();
  } catch (const std::bad_alloc&) {
    // Finish may need memory too, for an encoder never made: a picture it
    // cannot write stays as far as it got; the memory is the error anyway.
    try {
      static_cast<void>(pipeline.Finish());
    } catch (const std::bad_alloc&) {
    }
    return OutOfMemory();
  }
  // A failing text stops the painter before the file failed, if it did.
  if (font_error && font_error->kind == text::FontError::Kind::kOutOfMemory) {
    return OutOfMemory();
  }
  if (font_error) {
    return DrawError{DrawError::Kind::kDrawing, DescribeFontError(*font_error)};
  }
  if (file_error) {
    return DrawError{DrawError::Kind::kDrawing,
                     DescribeIoError(file_error->text)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<DrawError> draw_image(graph::NodeList node_list,
                                    std::vector<graph::Path> ListOfPaths,
                                    std::string text_to_output,
                                    std::uint64_t most_bytes) {
  try {
    FontLettering lettering;
    Allowance allowance(most_bytes);
    return DrawPicture(std::move(node_list), ListOfPaths, text_to_output,
                       lettering, "graph.png", {}, &allowance);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

std::optional<DrawError> DrawPicture(
    graph::NodeList node_list, std::span<const graph::Path> loops,
    std::string_view report, Lettering& lettering, const std::string& path,
    const Stages& stages, Allowance* allowance) {
  const std::uint64_t lines = CountLines(report);
  const std::optional<std::uint32_t> height = CanvasHeight(lines);
  if (!height) {
    return DrawError{DrawError::Kind::kTooTall,
                     std::to_string(lines) + " report lines"};
  }
  try {
    Pipeline pipeline(path, *height, lettering, stages, allowance);
    return DrawStages(std::move(node_list), loops, report, pipeline);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

// The system's text goes innermost, so each of the four opened parentheses needs its closing one
// after it.
std::string DescribeIoError(std::string_view system_error) {
  return "BackendError(DrawingError(ImageError(IoError(" +
         std::string(system_error) + "))))";
}

std::string DescribeFontError(const text::FontError& error) {
  return "BackendError(FontError(" + error.description + "))";
}

}  // namespace picture
