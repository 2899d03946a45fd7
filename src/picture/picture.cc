#include "picture/picture.h"

#include <utility>

#include "picture/lettering.h"
#include "picture/painter.h"
#include "text/text.h"

namespace picture {
namespace {

// The texts of a real run come from the system's fonts.
class FontLettering final : public Lettering {
 public:
  void Prepare(text::FontStyle style) override { fonts_.Prepare(style); }
  std::optional<text::FontError> Draw(std::string_view line,
                                      text::FontStyle style, int size,
                                      int visible_right,
                                      text::GlyphSink& sink) override {
    return fonts_.Draw(line, style, size, visible_right, sink);
  }

 private:
  text::FontSystem fonts_;
};

}  // namespace

std::optional<DrawError> draw_image(graph::NodeList node_list,
                                    std::vector<graph::Path> ListOfPaths,
                                    std::string text_to_output) {
  // Declared before the drawing so that the fonts outlive the canvas, which
  // may still draw report lines when it is released.
  FontLettering lettering;
  return DrawPicture(node_list, ListOfPaths, text_to_output, lettering,
                     "graph.png");
}

}  // namespace picture
