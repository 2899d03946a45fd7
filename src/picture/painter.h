#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "graph/graph.h"
#include "picture/chart.h"
#include "picture/surface.h"

namespace picture {

// The lines the report text is drawn as, in order: the text cut at each
// line feed, a final line feed starting no further line. The canvas height
// and the report lines drawn both come from here, so they agree.
class ReportLines {
 public:
  explicit ReportLines(std::string_view text) : rest_(text) {}
  // The next line, without its line feed; nullopt after the last.
  [[nodiscard]] std::optional<std::string_view> Next();

 private:
  std::string_view rest_;
};

// Number of lines the report text is drawn as (see ReportLines).
[[nodiscard]] std::uint64_t CountLines(std::string_view text);

// 900 + 40 * lines, or nothing when that does not fit 32 unsigned bits.
[[nodiscard]] std::optional<std::uint32_t> CanvasHeight(std::uint64_t lines);

// The graph's part of the painter's order, its nodes at `node_positions`
// (LayOutNodes of `node_list`): background fill, links, node elements,
// loops (their links, then their node elements in node-list order). Stops
// at the first text failure, leaving what was drawn. The list is consumed:
// its memory goes back as its links are drawn and once the graph is, before
// the stages after the painter grow.
[[nodiscard]] std::optional<text::FontError> PaintGraph(
    graph::NodeList node_list, const NodePixels& node_positions,
    std::span<const graph::Path> loops, GraphSurface& surface);

// The report's part of the painter's order: its lines in order, stopping at
// the first text failure.
[[nodiscard]] std::optional<text::FontError> PaintReport(
    std::string_view report, ReportSurface& surface);

// The whole painter's order on one surface: the nodes laid out, the graph,
// the report, stopping at the first text failure. The node positions are
// released before the report lines, as draw_image releases them.
[[nodiscard]] std::optional<text::FontError> Paint(
    const graph::NodeList& node_list, std::span<const graph::Path> loops,
    std::string_view report, Surface& surface);

// The colour of loop `current_index` of loops 0 .. `max_index` between the
// stops `low` and `high`, as get_color blends: t = current / max (0 when
// max is 0), each channel low + t * (high - low) rounded half away from
// zero and clamped to a byte.
[[nodiscard]] Rgb BlendColour(Rgb low, Rgb high, std::uint32_t max_index,
                              std::uint32_t current_index);

// BlendColour between the loop colour stops (style.h).
[[nodiscard]] Rgb get_color(std::uint32_t max_index,
                            std::uint32_t current_index);

}  // namespace picture
