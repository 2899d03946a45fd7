#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "picture/draw_error.h"
#include "picture/lettering.h"
#include "picture/pipeline.h"
#include "text/text.h"

// draw_image's parts for tests and benchmarks: drawing with any lettering,
// file and stages, and the descriptions of its failures.
namespace picture {

// draw_image with the texts set by `lettering`, writing to `path`, through
// the stages as `stages` switch them, its record bounded by `allowance` if
// there is one. The node list is consumed as the painter goes (PaintGraph).
[[nodiscard]] std::optional<DrawError> DrawPicture(
    graph::NodeList node_list, std::span<const graph::Path> loops,
    std::string_view report, Lettering& lettering, const std::string& path,
    const Stages& stages = {}, Allowance* allowance = nullptr);

// The nested descriptions of the two failures a drawing can end with.
[[nodiscard]] std::string DescribeIoError(std::string_view system_error);
[[nodiscard]] std::string DescribeFontError(const text::FontError& error);

}  // namespace picture
