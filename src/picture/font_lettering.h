#pragma once

#include <optional>
#include <string_view>

#include "picture/lettering.h"
#include "text/text.h"

namespace picture {

// The texts of a real run, in the system's fonts.
class FontLettering final : public Lettering {
 public:
  std::optional<text::FontError> LayOut(std::string_view line,
                                        text::FontStyle style, int size,
                                        int visible_right,
                                        text::GlyphSink& sink) override {
    return fonts_.LayOut(line, style, size, visible_right, sink);
  }

 private:
  text::FontSystem fonts_;
};

}  // namespace picture
