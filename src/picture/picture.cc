#include "picture/picture.h"

#include <new>
#include <utility>

#include "picture/drawing.h"
#include "picture/font_lettering.h"
#include "picture/painter.h"

namespace picture {
namespace {

DrawError OutOfMemory() { return {DrawError::Kind::kOutOfMemory, {}}; }

}  // namespace

std::optional<DrawError> draw_image(graph::NodeList node_list,
                                    std::vector<graph::Path> ListOfPaths,
                                    std::string text_to_output,
                                    std::uint64_t most_bytes) {
  try {
    FontLettering lettering;
    Allowance allowance(most_bytes);
    return DrawPicture(node_list, ListOfPaths, text_to_output, lettering,
                       "graph.png", &allowance);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

std::optional<DrawError> DrawPicture(const graph::NodeList& node_list,
                                     std::span<const graph::Path> loops,
                                     std::string_view report,
                                     Lettering& lettering,
                                     const std::string& path,
                                     Allowance* allowance) {
  const std::uint64_t lines = CountLines(report);
  const std::optional<std::uint32_t> height = CanvasHeight(lines);
  if (!height) {
    return DrawError{DrawError::Kind::kTooTall,
                     std::to_string(lines) + " report lines"};
  }
  try {
    Recorder recorder(path, *height, lettering, CullMode::kAuto, Replay::kAuto,
                      allowance);
    return DrawOnto(node_list, loops, report, recorder);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

std::optional<DrawError> DrawOnto(const graph::NodeList& node_list,
                                  std::span<const graph::Path> loops,
                                  std::string_view report, Recorder& canvas) {
  std::optional<text::FontError> font_error;
  std::optional<FileError> file_error;
  try {
    font_error = Paint(node_list, loops, report, canvas);
    file_error = canvas.Finish();
  } catch (const std::bad_alloc&) {
    // Finish may need memory too, for an encoder never made: a picture it
    // cannot write stays as far as it got; the memory is the error anyway.
    try {
      static_cast<void>(canvas.Finish());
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

std::string DescribeIoError(std::string_view system_error) {
  return "BackendError(DrawingError(ImageError(IoError(" +
         std::string(system_error) + "))))";
}

std::string DescribeFontError(const text::FontError& error) {
  return "BackendError(FontError(" + error.description + "))";
}

}  // namespace picture
