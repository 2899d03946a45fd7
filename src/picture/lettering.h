#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace picture {

// The picture's view of the text module: font preparation and glyph layout.
// Abstract so that pictures can be drawn and tested without fonts.
class Lettering {
 public:
  virtual ~Lettering() = default;

  // Selects the face of `style` ahead of its first text; failures surface at
  // Draw.
  virtual void Prepare(text::FontStyle style) = 0;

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
