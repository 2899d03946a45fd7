#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "graph/graph.h"
#include "picture/style.h"

namespace picture {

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

// `node_positions` mapped to pixels: node id to the pixel of the last node
// with that id. A graph of millions of nodes looks up every link's ends here,
// so it is one flat table of 12 bytes a slot, a fifth empty, not a node-based
// map at about 40 bytes a node. Dense ids (at most kDenseSpread slots an id,
// as graphs numbered from 1 have) index the table: 4 bytes a slot and one
// memory access a lookup, not a probe through two arrays. bignodes-2000000,
// looking up 6 million links' 12 million ends at random: lookups 17.5 % ->
// 4.3 % of the run's samples (perf record), table 30 MB -> 8 MB.
class NodePixels {
 public:
  // Room for `count` ids, none above `largest_id`.
  explicit NodePixels(std::size_t count = 0,
                      std::uint64_t largest_id = UINT64_MAX);

  // Sets the pixel of `id`, replacing what it had.
  // REQUIRES: no more distinct ids than the count it was made for, none
  // above the largest; both coordinates within 0 .. 65534.
  void Set(std::uint64_t id, Pixel pixel);
  // The pixel of `id`, if it has one.
  [[nodiscard]] std::optional<Pixel> Find(std::uint64_t id) const;
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  static constexpr std::uint64_t kDenseSpread = 2;

  [[nodiscard]] std::size_t SlotOf(std::uint64_t id) const;
  [[nodiscard]] std::uint32_t PackedOf(std::uint64_t id) const;

  // The pixel of every id up to its size, when the ids are dense.
  std::vector<std::uint32_t> by_id_;
  std::vector<std::uint64_t> ids_;
  // x in the low 16 bits, y in the high ones; kEmpty for a free slot.
  std::vector<std::uint32_t> pixels_;
  std::size_t size_ = 0;
};
[[nodiscard]] NodePixels LayOutNodes(const graph::NodeList& node_list);

}  // namespace picture
