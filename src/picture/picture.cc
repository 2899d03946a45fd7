#include "picture/picture.h"

#include <new>
#include <utility>
#include <variant>

#include "picture/chart.h"
#include "picture/font_lettering.h"

namespace picture {
std::optional<DrawError> draw_image(graph::NodeList node_list,
                                    std::vector<graph::Path> ListOfPaths,
                                    std::string text_to_output) {
  FontLettering lettering;
  return DrawPicture(node_list, ListOfPaths, text_to_output, lettering,
                     "graph.png");
}

std::optional<DrawError> DrawPicture(const graph::NodeList& node_list,
                                     std::span<const graph::Path> loops,
                                     std::string_view report,
                                     Lettering& lettering,
                                     const std::string& path,
                                     CanvasOptions options) {
  const std::uint64_t lines = CountLines(report);
  const std::optional<std::uint32_t> height = CanvasHeight(lines);
  if (!height) {
    return DrawError{DrawError::Kind::kTooTall,
                     std::to_string(lines) + " report lines"};
  }
  Canvas canvas(path, *height, lettering, options);
  std::optional<text::FontError> font_error;
  std::optional<Canvas::SaveError> error;
  // Memory that runs out leaves as std::bad_alloc, with what was drawn so
  // far written on the way.
  try {
    {
      // The positions go before the recorded shapes are drawn, so that a
      // large graph does not hold both.
      const NodePixels node_positions = LayOutNodes(node_list);
      font_error = Paint(node_list, node_positions, loops, report, canvas);
    }
    if (font_error) {
      canvas.WritePartial();
      return DrawError{DrawError::Kind::kDrawing,
                       DescribeFontError(*font_error)};
    }
    error = canvas.Save();
  } catch (const std::bad_alloc&) {
    canvas.WritePartial();
    throw;
  }
  if (!error) return std::nullopt;
  if (const auto* file = std::get_if<FileError>(&*error)) {
    return DrawError{DrawError::Kind::kDrawing, DescribeIoError(file->text)};
  }
  return DrawError{DrawError::Kind::kDrawing,
                   DescribeFontError(std::get<text::FontError>(*error))};
}

std::string DescribeIoError(std::string_view system_error) {
  return "BackendError(DrawingError(ImageError(IoError(" +
         std::string(system_error) + "))))";
}

std::string DescribeFontError(const text::FontError& error) {
  return "BackendError(FontError(" + error.description + "))";
}

}  // namespace picture
