#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "graph/graph.h"
#include "picture/chart.h"
#include "picture/surface.h"

namespace picture {

// The painter's order from the background fill to the last report line:
// links, node elements, loops (their links, then their node elements in
// node-list order), report lines. Stops at the first text failure, leaving
// everything drawn before it.
[[nodiscard]] std::optional<text::FontError> Paint(
    const graph::NodeList& node_list, const NodePixels& node_positions,
    std::span<const graph::Path> loops, std::string_view report,
    Surface& surface);

// The colour of loop `current_index` of loops 0 .. `max_index` between the
// stops `low` and `high`, as get_color blends: t = current / max (0 when
// max is 0), each channel low + t * (high - low) rounded half away from
// zero and clamped to a byte.
[[nodiscard]] Rgb BlendColour(Rgb low, Rgb high, std::uint32_t max_index,
                              std::uint32_t current_index);

// The colour of loop `current_index` when the last loop has `max_index`: a
// blend between the two loop colour stops, which are equal, so every loop is
// (217, 119, 87).
[[nodiscard]] Rgb get_color(std::uint32_t max_index,
                            std::uint32_t current_index);

}  // namespace picture
