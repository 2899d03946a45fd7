#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace text {

// Where the glyphs of one text size land. All of it follows from the em,
// which is held as a 32-bit float on purpose: the derived sizes depend on its
// rounding.
struct SizeMetrics {
  float em = 0.0f;       // size / 1.24
  long char_size = 0;    // trunc(em * 64), 26.6 units at 72 dpi
  long origin_drop = 0;  // round(em * 64): baseline below square top
  int square_top = 0;    // -trunc(0.24 * em), text-local
  int square_size = 0;   // width and height of each glyph square
};

// REQUIRES: size > 0.
[[nodiscard]] SizeMetrics MetricsForSize(int size);

// Decodes the UTF-8 scalar value at `pos` and moves `pos` past it. A byte
// sequence that is not valid UTF-8 gives U+FFFD and is passed over by its
// longest invalid prefix (at least one byte).
// REQUIRES: pos < text.size().
[[nodiscard]] char32_t NextCodePoint(std::string_view text, std::size_t& pos);

// Font units to pixels, multiplied before dividing so the float rounding is
// the same wherever a font measure is scaled. A face without units per em
// (bitmap-only) scales to nothing.
[[nodiscard]] inline float ScaleUnits(int units, float em, int units_per_em) {
  if (units_per_em <= 0) return 0.0f;
  return static_cast<float>(units) * em / static_cast<float>(units_per_em);
}

// Whether a glyph square with its left edge at `pen` can show left of
// `right`: a glyph never reaches outside its square, and the lowest pens
// would not fit the square's int column.
[[nodiscard]] inline bool ShowsAt(float pen, float right) {
  constexpr float kMinPen = -1e9f;
  return pen < right && pen > kMinPen;
}

// Places the glyphs of `line` along one pen running from x = 0, calling
// place(glyph, pen) for each. `source` maps characters to glyph indices (0:
// no glyph, not even a replacement: the character is skipped and kerning
// pairs the neighbours around it), and gives kerning and advances in font
// units: GlyphFor(char32_t), KerningUnits(left, right), AdvanceUnits(glyph)
// and UnitsPerEm().
template <typename Source, typename Place>
void LayOut(std::string_view line, float em, Source& source, Place&& place) {
  const int units_per_em = source.UnitsPerEm();
  float pen = 0.0f;
  std::optional<std::uint32_t> previous;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::uint32_t glyph = source.GlyphFor(NextCodePoint(line, pos));
    if (glyph == 0) continue;
    if (previous) {
      pen +=
          ScaleUnits(source.KerningUnits(*previous, glyph), em, units_per_em);
    }
    place(glyph, pen);
    pen += ScaleUnits(source.AdvanceUnits(glyph), em, units_per_em);
    previous = glyph;
  }
}

}  // namespace text
