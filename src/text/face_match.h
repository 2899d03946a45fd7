#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace text {

enum class Slant { kNormal, kItalic, kOblique };

// What the matching looks at in a face, or asks for in a request. Width is
// the stretch factor (1.0 normal), weight on the 100..900 scale.
struct FaceTraits {
  float width = 1.0f;
  Slant slant = Slant::kNormal;
  float weight = 400.0f;
};

// The stretch factor of an 'OS/2' usWidthClass; classes outside 1..9 count
// as normal width.
[[nodiscard]] float WidthFromClass(std::uint16_t width_class);

// Picks the face closest to `request` by the font-matching steps of CSS Fonts
// Level 3: narrow by width, then slant, then weight, and take the first face
// left. `faces` is in listing order, which also breaks ties. Returns the
// index into `faces`, or nullopt when `faces` is empty.
[[nodiscard]] std::optional<std::size_t> ChooseFace(
    std::span<const FaceTraits> faces, const FaceTraits& request);

}  // namespace text
