#include "picture/picture.h"

#include <utility>

#include "picture/chart.h"
#include "picture/font_lettering.h"

namespace picture {
std::optional<DrawError> draw_image(graph::NodeList node_list,
                                    std::vector<graph::Path> ListOfPaths,
                                    std::string text_to_output) {
  // Declared before the drawing so that the fonts outlive the canvas, which
  // may still draw report lines when it is released.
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
  // Whatever stops the drawing, the canvas going away writes what was drawn.
  Canvas canvas(path, *height, lettering, options);
  // The positions go before the recorded shapes are drawn, so that a large
  // graph does not hold both.
  const auto font_error = [&] {
    const NodePixels node_positions = LayOutNodes(node_list);
    return Paint(node_list, node_positions, loops, report, canvas);
  }();
  if (font_error) {
    return DrawError{DrawError::Kind::kDrawing, DescribeFontError(*font_error)};
  }
  if (auto error = canvas.Save()) {
    return DrawError{DrawError::Kind::kDrawing, DescribeIoError(error->text)};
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
