#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace picture {

// The picture's view of the text module: a text laid out into glyph
// squares. Abstract so that pictures can be drawn and tested without fonts.
class Lettering {
 public:
  virtual ~Lettering() = default;

  // Hands the glyph squares of `line` at `size`, in text-local coordinates,
  // to `sink`; squares starting at or right of `visible_right` may be
  // withheld. Their coverage stays valid as long as the lettering, so that
  // a label laid out once can be drawn later. Returns the font failure, if
  // any, after the other glyphs: the only one the text can give.
  [[nodiscard]] virtual std::optional<text::FontError> LayOut(
      std::string_view line, text::FontStyle style, int size, int visible_right,
      text::GlyphSink& sink) = 0;
};

}  // namespace picture
