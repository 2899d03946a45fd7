#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "picture/lettering.h"
#include "picture/picture.h"
#include "picture/recorder.h"

// draw_image's parts for tests and benchmarks: drawing with any lettering and
// file, or onto their own canvas, and the descriptions of its failures.
namespace picture {

// draw_image with the texts set by `lettering`, writing to `path`, its
// record bounded by `allowance` if there is one.
[[nodiscard]] std::optional<DrawError> DrawPicture(
    const graph::NodeList& node_list, std::span<const graph::Path> loops,
    std::string_view report, Lettering& lettering, const std::string& path,
    Allowance* allowance = nullptr);

// DrawPicture's drawing onto `canvas`, made for the report's height
// (CanvasHeight), with its stages switched as the caller chose.
[[nodiscard]] std::optional<DrawError> DrawOnto(
    const graph::NodeList& node_list, std::span<const graph::Path> loops,
    std::string_view report, Recorder& canvas);

// The nested descriptions of the two failures a drawing can end with.
[[nodiscard]] std::string DescribeIoError(std::string_view system_error);
[[nodiscard]] std::string DescribeFontError(const text::FontError& error);

}  // namespace picture
