#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "graph/graph.h"
#include "picture/shapes.h"

namespace picture {

inline constexpr int kCanvasWidth = 800;
inline constexpr std::uint32_t kBaseHeight = 900;
inline constexpr std::uint32_t line_height = 40;
// Rows 0 to kSplitRow - 1 are `graph_area`, the rest `text_area`.
inline constexpr int kSplitRow = 800;

inline constexpr double radius = 300.0;
inline constexpr double center_x = 400.0;
inline constexpr double center_y = 400.0;

// A point in chart units: both axes 0.0 to 800.0, y growing upwards.
struct ChartPoint {
  double x = 0.0;
  double y = 0.0;
};

// The canvas pixel of a chart point. The plotting rectangle is `graph_area`
// less a margin of 10; the result is clamped into [10, 790] on both axes.
[[nodiscard]] Pixel MapToPixel(ChartPoint point);

// Chart position of node `index` of `count` on the node circle.
[[nodiscard]] ChartPoint CirclePoint(std::size_t index, std::size_t count);

// `node_positions` with every point already mapped to its pixel: node id to
// the pixel of the last node carrying that id.
using NodePixels = std::unordered_map<std::uint64_t, Pixel>;
[[nodiscard]] NodePixels LayOutNodes(const graph::NodeList& node_list);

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

}  // namespace picture
