#include "picture/chart.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "picture/fingerprint.h"

namespace picture {
namespace {

constexpr double kChartSize = 800.0;
// Pixels between the first and the last column (row) the chart maps to.
constexpr double kPlotSpan = 779.0;
constexpr int kPlotLast = 789;
// The mapping's fixed offset before rounding down (up for y): a point on a
// pixel's edge, or a hair short of it after the division, lands on the
// pixel beyond it.
constexpr double kNudge = 0.001;
constexpr double kFullTurn = 6.283185307179586;

int Saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<int>::min()) {
    return std::numeric_limits<int>::min();
  }
  if (value >= std::numeric_limits<int>::max()) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(value);
}

int ClampToPlot(double value) {
  return std::clamp(Saturate(value), kPlotLow, kPlotHigh);
}

}  // namespace

Pixel MapToPixel(ChartPoint point) {
  const double x =
      kPlotLow + std::floor(kPlotSpan * (point.x / kChartSize) + kNudge);
  const double y =
      kPlotLast + std::ceil(-kPlotSpan * (point.y / kChartSize) - kNudge);
  return Pixel{ClampToPlot(x), ClampToPlot(y)};
}

ChartPoint CirclePoint(std::size_t index, std::size_t count) {
  const double angle =
      (static_cast<double>(index) * kFullTurn) / static_cast<double>(count);
  return ChartPoint{std::cos(angle) * radius + center_x,
                    std::sin(angle) * radius + center_y};
}

namespace {

constexpr std::uint32_t kEmpty = UINT32_MAX;

}  // namespace

NodePixels::NodePixels(std::size_t count, std::uint64_t largest_id) {
  if (largest_id / kDenseSpread <= count) {
    by_id_.assign(static_cast<std::size_t>(largest_id) + 1, kEmpty);
  } else {
    ids_.resize(count + count / 4 + 1);
    pixels_.assign(ids_.size(), kEmpty);
  }
}

// Linear probing from a slot picked by the id's fingerprint, modulo a table
// size that need not be a power of two.
std::size_t NodePixels::SlotOf(std::uint64_t id) const {
  std::size_t slot = static_cast<std::size_t>(Fingerprint(id) % ids_.size());
  while (pixels_[slot] != kEmpty && ids_[slot] != id) {
    if (++slot == ids_.size()) slot = 0;
  }
  return slot;
}

void NodePixels::Set(std::uint64_t id, Pixel pixel) {
  const std::uint32_t packed = static_cast<std::uint32_t>(pixel.x) |
                               static_cast<std::uint32_t>(pixel.y) << 16;
  if (!by_id_.empty()) {
    std::uint32_t& slot = by_id_[static_cast<std::size_t>(id)];
    if (slot == kEmpty) ++size_;
    slot = packed;
    return;
  }
  const std::size_t slot = SlotOf(id);
  if (pixels_[slot] == kEmpty) ++size_;
  ids_[slot] = id;
  pixels_[slot] = packed;
}

std::uint32_t NodePixels::PackedOf(std::uint64_t id) const {
  if (by_id_.empty()) return pixels_[SlotOf(id)];
  return id < by_id_.size() ? by_id_[static_cast<std::size_t>(id)] : kEmpty;
}

std::optional<Pixel> NodePixels::Find(std::uint64_t id) const {
  const std::uint32_t packed = PackedOf(id);
  if (packed == kEmpty) return std::nullopt;
  return Pixel{static_cast<int>(packed & 0xffffU),
               static_cast<int>(packed >> 16)};
}

NodePixels LayOutNodes(const graph::NodeList& node_list) {
  std::uint64_t largest_id = 0;
  for (const graph::Node& node : node_list) {
    largest_id = std::max(largest_id, node.id);
  }
  NodePixels pixels(node_list.size(), largest_id);
  for (std::size_t i = 0; i < node_list.size(); ++i) {
    pixels.Set(node_list[i].id, MapToPixel(CirclePoint(i, node_list.size())));
  }
  return pixels;
}

}  // namespace picture
