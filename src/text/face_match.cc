/*
 * Narrows a list of candidate faces to one index by three filters in a fixed order, each working
 * only on the indices the one before it kept. For each trait a Pick function first settles on a
 * value found among the kept faces, and Keep then drops the faces that lack exactly that value.
 * Since the value is copied from a kept face or equals one, exact float comparison finds it again.
 */
#include "text/face_match.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace text {
namespace {

using Indices = std::vector<std::size_t>;

// The values present among the kept faces, as nearest-below/above queries.
class Values {
 public:
  explicit Values(std::vector<float> values) : values_(std::move(values)) {}

  [[nodiscard]] bool Contains(float v) const {
    return std::find(values_.begin(), values_.end(), v) != values_.end();
  }

  [[nodiscard]] std::optional<float> NearestBelow(float v) const {
    std::optional<float> best;
    for (float x : values_) {
      if (x < v && (!best || x > *best)) best = x;
    }
    return best;
  }

  [[nodiscard]] std::optional<float> NearestAbove(float v) const {
    std::optional<float> best;
    for (float x : values_) {
      if (x > v && (!best || x < *best)) best = x;
    }
    return best;
  }

 private:
  std::vector<float> values_;
};

template <typename Get>
Values ValuesOf(std::span<const FaceTraits> faces, const Indices& kept,
                Get get) {
  std::vector<float> values;
  values.reserve(kept.size());
  for (std::size_t i : kept) values.push_back(get(faces[i]));
  return Values(std::move(values));
}

template <typename Get, typename Value>
Indices Keep(std::span<const FaceTraits> faces, const Indices& kept, Get get,
             Value value) {
  Indices result;
  for (std::size_t i : kept) {
    if (get(faces[i]) == value) result.push_back(i);
  }
  return result;
}

float PickWidth(const Values& widths, float wanted) {
  if (widths.Contains(wanted)) return wanted;
  const auto narrower = widths.NearestBelow(wanted);
  const auto wider = widths.NearestAbove(wanted);
  if (wanted <= 1.0f) return narrower ? *narrower : *wider;
  return wider ? *wider : *narrower;
}

float PickWeight(const Values& weights, float wanted) {
  if (weights.Contains(wanted)) return wanted;
  // Only an exact 500 jumps the queue: 400 among 300 and 500 gives 500, but among 300 and 450 it
  // falls through to 300.
  if (wanted >= 400.0f && wanted < 450.0f && weights.Contains(500.0f)) {
    return 500.0f;
  }
  if (wanted >= 450.0f && wanted <= 500.0f && weights.Contains(400.0f)) {
    return 400.0f;
  }
  const auto lighter = weights.NearestBelow(wanted);
  const auto heavier = weights.NearestAbove(wanted);
  // 500 itself still looks lighter first, so 500 among 300 and 600 gives 300.
  if (wanted <= 500.0f) return lighter ? *lighter : *heavier;
  return heavier ? *heavier : *lighter;
}

Slant PickSlant(std::span<const FaceTraits> faces, const Indices& kept,
                Slant wanted) {
  using enum Slant;
  std::array<Slant, 3> order = {kNormal, kOblique, kItalic};
  if (wanted == kItalic) order = {kItalic, kOblique, kNormal};
  if (wanted == kOblique) order = {kOblique, kItalic, kNormal};
  // Slants form the outer loop so that a preferred slant late in the list beats a less preferred
  // one early in it.
  for (Slant slant : order) {
    for (std::size_t i : kept) {
      if (faces[i].slant == slant) return slant;
    }
  }
  return wanted;  // unreachable while `kept` is not empty
}

}  // namespace

float WidthFromClass(std::uint16_t width_class) {
  static constexpr std::array<float, 9> kWidths = {
      0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.125f, 1.25f, 1.5f, 2.0f};
  // Must come before the lookup, where class 1 reads slot 0 and class 0 would index before the
  // array.
  if (width_class < 1 || width_class > kWidths.size()) return 1.0f;
  return kWidths[width_class - 1];
}

std::optional<std::size_t> ChooseFace(std::span<const FaceTraits> faces,
                                      const FaceTraits& request) {
  if (faces.empty()) return std::nullopt;
  Indices kept(faces.size());
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = i;

  const auto width = [](const FaceTraits& f) { return f.width; };
  kept = Keep(faces, kept, width,
              PickWidth(ValuesOf(faces, kept, width), request.width));

  const auto slant = [](const FaceTraits& f) { return f.slant; };
  // Picked from faces of the chosen width only, so an italic of another width cannot win an italic
  // request.
  kept = Keep(faces, kept, slant, PickSlant(faces, kept, request.slant));

  const auto weight = [](const FaceTraits& f) { return f.weight; };
  kept = Keep(faces, kept, weight,
              PickWeight(ValuesOf(faces, kept, weight), request.weight));

  // Keep preserves ascending order, so the front is the earliest listed of the equal matches.
  return kept.front();
}

}  // namespace text
