#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace picture {

// The picture's view of the text module: checking texts and laying out
// their glyphs.
// Abstract so that pictures can be drawn and tested without fonts.
class Lettering {
 public:
  virtual ~Lettering() = default;

  // The font failure that drawing `line` at `size` would give, without
  // laying it out: what a text drawn later checks when it is drawn.
  [[nodiscard]] virtual std::optional<text::FontError> Check(
      std::string_view line, text::FontStyle style, int size) = 0;

  // Hands the glyph squares of `line` at `size`, in text-local coordinates,
  // to `sink`; squares starting at or right of `visible_right` may be
  // withheld. Their coverage stays valid as long as the lettering, so that
  // a label laid out once can be drawn later. Returns the font failure, if
  // any, after the other glyphs.
  [[nodiscard]] virtual std::optional<text::FontError> Draw(
      std::string_view line, text::FontStyle style, int size, int visible_right,
      text::GlyphSink& sink) = 0;
};

}  // namespace picture
