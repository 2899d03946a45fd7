#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "picture/chart.h"
#include "picture/lettering.h"
#include "picture/picture.h"
#include "picture/surface.h"

namespace picture {

// The painter's order from the background fill to the last report line:
// links, node elements, loops (their links, then their node elements in
// node-list order), report lines. Stops at the first text failure, leaving
// everything drawn before it.
[[nodiscard]] std::optional<text::FontError> Paint(
    const graph::NodeList& node_list, const NodePixels& node_positions,
    std::span<const graph::Path> loops, std::string_view report,
    Lettering& lettering, Surface& surface);

// draw_image with the texts set by `lettering`, writing to `path` (which
// draw_image fixes to "graph.png").
[[nodiscard]] std::optional<DrawError> DrawPicture(
    const graph::NodeList& node_list, std::span<const graph::Path> loops,
    std::string_view report, Lettering& lettering, const std::string& path);

// The colour of loop `current_index` of loops 0 .. `max_index` between the
// stops `low` and `high`, as get_color blends: t = current / max (0 when
// max is 0), each channel low + t * (high - low) rounded half away from
// zero and clamped to a byte.
[[nodiscard]] Rgb BlendColour(Rgb low, Rgb high, std::uint32_t max_index,
                              std::uint32_t current_index);

// The nested descriptions of the two failures a drawing can end with.
[[nodiscard]] std::string DescribeIoError(std::string_view system_error);
[[nodiscard]] std::string DescribeFontError(const text::FontError& error);

}  // namespace picture
