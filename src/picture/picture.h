#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "graph/graph.h"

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
    // Memory ran out, in the picture's own allocations or in a font
    // library's; `description` is empty.
    kOutOfMemory,
  };
  Kind kind = Kind::kDrawing;
  std::string description;
};

// Draws the graph, its loops and the report into "graph.png" in the current
// folder; after an error the file holds what was drawn, if the canvas was
// made. Printing "Graph saved to graph.png" on success is the caller's.
// What the drawing records of the graph and its loops may take at most
// `most_bytes`; beyond it, memory ran out.
[[nodiscard]] std::optional<DrawError> draw_image(
    graph::NodeList node_list, std::vector<graph::Path> ListOfPaths,
    std::string text_to_output,
    std::uint64_t most_bytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace picture
