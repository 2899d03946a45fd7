#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "picture/raster.h"

namespace picture {

// Why draw_image did not finish. What a stop says about it is the caller's.
struct DrawError {
  enum class Kind {
    // A drawing step failed; `description` is the nested form, e.g.
    // BackendError(DrawingError(ImageError(IoError(<system error>)))).
    kDrawing,
    // The report has too many lines for the canvas height; nothing was
    // created. `description` gives the number of lines.
    kTooTall,
    // Memory ran out while drawing; what was drawn has been saved if the
    // memory for that could be had. `description` is the allocator's.
    kOutOfMemory,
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

// The colour of loop `current_index` when the last loop has `max_index`: a
// blend between the two loop colour stops, which are equal, so every loop is
// (217, 119, 87).
[[nodiscard]] Rgb get_color(std::uint32_t max_index,
                            std::uint32_t current_index);

}  // namespace picture
