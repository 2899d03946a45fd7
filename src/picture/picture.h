#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "picture/draw_error.h"

namespace picture {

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
