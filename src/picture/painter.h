#pragma once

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

// The nested descriptions of the two failures a drawing can end with.
[[nodiscard]] std::string DescribeIoError(std::string_view system_error);
[[nodiscard]] std::string DescribeFontError(const text::FontError& error);

}  // namespace picture
