#include "picture/painter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace picture {
namespace {

// The difference is taken as int, so a falling channel works too: 200 to 100 at t = 0.5 gives 150.
// Clamping comes before the cast, as converting an out-of-range double is undefined.
std::uint8_t Channel(std::uint8_t low, std::uint8_t high, double t) {
  const double value = std::round(low + t * (high - low));
  return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

// The decimal id, as labels show it.
class Label {
 public:
  explicit Label(std::uint64_t id) {
    size_ = static_cast<std::size_t>(
        std::to_chars(digits_, digits_ + sizeof digits_, id).ptr - digits_);
  }
  [[nodiscard]] std::string_view view() const { return {digits_, size_}; }

 private:
  // The largest 64-bit id has 20 digits, so to_chars always fits; it writes no terminator, hence
  // the separate size.
  char digits_[20];
  std::size_t size_;
};

// Each node's neighbours are forgotten once its links are drawn: the
// record grows by 8 bytes a link as the list gives back 8 bytes a neighbour,
// so the two are not held whole at once (bignodes-2000000: 48 MB each).
void DrawLinks(graph::NodeList& node_list, const NodePixels& node_positions,
               GraphSurface& surface) {
  std::size_t drawn = 0;
  for (const graph::Node& node : node_list) {
    node_list.ForgetNeighborsBefore(drawn++);
    const std::optional<Pixel> from = node_positions.Find(node.id);
    if (!from) continue;
    for (const std::uint64_t neighbor : node.neighbors) {
      if (const std::optional<Pixel> to = node_positions.Find(neighbor)) {
        if (*from != *to) {
          surface.Line(*from, *to, kLinkWidth, kLinkColour);
        }
      }
    }
  }
}

std::optional<text::FontError> DrawNodeElement(std::uint64_t id, Pixel centre,
                                               Rgb disc_colour,
                                               GraphSurface& surface) {
  return surface.NodeElement(centre, Label(id).view(), disc_colour);
}

// The ids of the nodes that some loop holds, in node-list order, a node
// listed twice twice: the loops' node elements are drawn from these, so the
// list itself can go once the nodes step has read it. Loops over few of
// many nodes look through a few ids each instead of the whole list.
std::vector<std::uint64_t> LoopMembers(const graph::NodeList& node_list,
                                       std::span<const graph::Path> loops) {
  std::vector<std::uint64_t> in_loops;
  for (const graph::Path& loop : loops) {
    in_loops.insert(in_loops.end(), loop.begin(), loop.end());
  }
  std::sort(in_loops.begin(), in_loops.end());
  in_loops.erase(std::unique(in_loops.begin(), in_loops.end()), in_loops.end());
  std::vector<std::uint64_t> members;
  if (in_loops.empty()) return members;
  for (const graph::Node& node : node_list) {
    if (std::binary_search(in_loops.begin(), in_loops.end(), node.id)) {
      members.push_back(node.id);
    }
  }
  return members;
}

// `members`: LoopMembers of the node list and every loop.
std::optional<text::FontError> DrawLoop(std::span<const std::uint64_t> members,
                                        const NodePixels& node_positions,
                                        const graph::Path& loop, Rgb colour,
                                        GraphSurface& surface) {
  for (std::size_t k = 0; k + 1 < loop.size(); ++k) {
    const std::optional<Pixel> from = node_positions.Find(loop[k]);
    const std::optional<Pixel> to = node_positions.Find(loop[k + 1]);
    if (from && to && *from != *to) {
      surface.Line(*from, *to, kLoopLinkWidth, colour);
    }
  }
  std::vector<std::uint64_t> in_loop(loop);
  std::sort(in_loop.begin(), in_loop.end());
  for (const std::uint64_t id : members) {
    if (!std::binary_search(in_loop.begin(), in_loop.end(), id)) continue;
    if (const std::optional<Pixel> centre = node_positions.Find(id)) {
      if (auto error = DrawNodeElement(id, *centre, colour, surface)) {
        return error;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// An empty line counts, but a final newline starts no further one: "a\n\nb\n" gives "a", "" and
// "b".
std::optional<std::string_view> ReportLines::Next() {
  if (rest_.empty()) return std::nullopt;
  const std::size_t end = std::min(rest_.find('\n'), rest_.size());
  const std::string_view line = rest_.substr(0, end);
  rest_.remove_prefix(std::min(end + 1, rest_.size()));
  return line;
}

std::uint64_t CountLines(std::string_view text) {
  std::uint64_t count = 0;
  for (ReportLines lines(text); lines.Next();) ++count;
  return count;
}

std::optional<std::uint32_t> CanvasHeight(std::uint64_t lines) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Dividing the room left, rather than multiplying first, keeps the check itself from
  // overflowing.
  if (lines > (kMax - kBaseHeight) / line_height) return std::nullopt;
  return static_cast<std::uint32_t>(kBaseHeight + line_height * lines);
}

Rgb BlendColour(Rgb low, Rgb high, std::uint32_t max_index,
                std::uint32_t current_index) {
  // A single step would otherwise divide zero by zero.
  if (max_index == 0) return low;
  const double t = static_cast<double>(current_index) / max_index;
  return Rgb{Channel(low.r, high.r, t), Channel(low.g, high.g, t),
             Channel(low.b, high.b, t)};
}

Rgb get_color(std::uint32_t max_index, std::uint32_t current_index) {
  return BlendColour(min_color, max_color, max_index, current_index);
}

std::optional<text::FontError> PaintGraph(graph::NodeList node_list,
                                          const NodePixels& node_positions,
                                          std::span<const graph::Path> loops,
                                          GraphSurface& surface) {
  surface.Fill(kBackground);
  DrawLinks(node_list, node_positions, surface);
  const std::vector<std::uint64_t> members = LoopMembers(node_list, loops);
  // The node elements read the list last: it goes back as they are
  // recorded, 16 bytes a node against 8 for its element and about 8 for its
  // label (bignodes-2000000: 32 MB).
  std::size_t drawn = 0;
  for (const graph::Node& node : node_list) {
    node_list.ForgetNodesBefore(drawn++);
    if (const std::optional<Pixel> centre = node_positions.Find(node.id)) {
      if (auto error =
              DrawNodeElement(node.id, *centre, kLinkColour, surface)) {
        return error;
      }
    }
  }
  for (std::size_t i = 0; i < loops.size(); ++i) {
    const Rgb colour = get_color(static_cast<std::uint32_t>(loops.size() - 1),
                                 static_cast<std::uint32_t>(i));
    if (auto error =
            DrawLoop(members, node_positions, loops[i], colour, surface)) {
      return error;
    }
  }
  return std::nullopt;
}

std::optional<text::FontError> PaintReport(std::string_view report,
                                           ReportSurface& surface) {
  ReportLines lines(report);
  for (std::uint32_t index = 0; const auto line = lines.Next(); ++index) {
    if (auto error = surface.ReportLine(index, *line)) return error;
  }
  return std::nullopt;
}

std::optional<text::FontError> Paint(const graph::NodeList& node_list,
                                     std::span<const graph::Path> loops,
                                     std::string_view report,
                                     Surface& surface) {
  NodePixels node_positions = LayOutNodes(node_list);
  if (auto error = PaintGraph(node_list, node_positions, loops, surface)) {
    return error;
  }
  node_positions = NodePixels();
  return PaintReport(report, surface);
}

}  // namespace picture
