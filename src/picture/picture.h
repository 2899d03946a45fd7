#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "picture/canvas.h"
#include "picture/lettering.h"
#include "picture/painter.h"

namespace picture {

// Why draw_image did not finish. What a stop says about it is the caller's.
// Memory that runs out while drawing is not one of these: it leaves as
// std::bad_alloc, for the run to stop on as it does in every stage, and the
// picture drawn so far is still written on the way out.
struct DrawError {
  enum class Kind {
    // A drawing step failed; `description` is the nested form, e.g.
    // BackendError(DrawingError(ImageError(IoError(<system error>)))).
    kDrawing,
    // The report has too many lines for the canvas height; nothing was
    // created. `description` gives the number of lines.
    kTooTall,
  };
  Kind kind = Kind::kDrawing;
  std::string description;
};

// Draws the graph, its loops and the report text into "graph.png" in the
// current folder, taking over all three values. On error the picture drawn so
// far has still been written (unless the canvas never existed). Printing
// "Graph saved to graph.png" is the caller's, after success.
[[nodiscard]] std::optional<DrawError> draw_image(
    graph::NodeList node_list, std::vector<graph::Path> ListOfPaths,
    std::string text_to_output);

// draw_image with the texts set by `lettering`, writing to `path`, on a
// canvas with `options`.
[[nodiscard]] std::optional<DrawError> DrawPicture(
    const graph::NodeList& node_list, std::span<const graph::Path> loops,
    std::string_view report, Lettering& lettering, const std::string& path,
    CanvasOptions options = {});

// The nested descriptions of the two failures a drawing can end with.
[[nodiscard]] std::string DescribeIoError(std::string_view system_error);
[[nodiscard]] std::string DescribeFontError(const text::FontError& error);

}  // namespace picture
