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

  // Hands `sink` the glyph squares of `line` at `size`, text-local; squares
  // starting at or right of `visible_right` may be withheld. Their coverage
  // lives as long as the lettering, so a label laid out can be drawn later.
  // Returns the font failure, the only one text can give, after the others.
  [[nodiscard]] virtual std::optional<text::FontError> LayOut(
      std::string_view line, text::FontStyle style, int size, int visible_right,
      text::GlyphSink& sink) = 0;
};

}  // namespace picture
