#include "picture/renderer.h"

#include <string_view>
#include <vector>

namespace picture {

void Render(const Record& record, DrawCache& cache, Raster& held) {
  std::vector<Glyph> squares;
  for (std::size_t shape = 0; shape < record.size(); ++shape) {
    if (record.IsGap(shape)) {
      // Like the links left out there, a gap ends the run of node elements
      // before it.
      cache.Flush(held);
      continue;
    }
    if (!record.IsElement(shape)) {
      const Record::Link link = record.LinkAt(shape);
      cache.Line(link.a, link.b, link.width, link.colour, held);
      continue;
    }
    const Record::Element element = record.ElementAt(shape);
    squares.clear();
    for (const PlacedGlyph glyph : element.glyphs) {
      squares.push_back(record.Square(glyph));
    }
    // Equal glyphs at equal places are equal labels, whatever their text.
    const std::string_view label(
        reinterpret_cast<const char*>(element.glyphs.data()),
        element.glyphs.size_bytes());
    cache.NodeElement(element.centre, label, squares, element.colour, held);
  }
  cache.Flush(held);
}

}  // namespace picture
