#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "picture/style.h"
#include "text/text.h"

namespace picture {

// What the painter's order draws the graph on: the recorder behind
// graph.png, or a reference holding the whole picture. Each call draws over
// what is there.
class GraphSurface {
 public:
  virtual ~GraphSurface() = default;

  virtual void Fill(Rgb colour) = 0;
  virtual void Line(Pixel a, Pixel b, int width, Rgb colour) = 0;
  // The node element at `centre` (element.h) with `label`, its disc in
  // `disc_colour`. The label's font was prepared before this call. Returns
  // the label's font failure, with the element drawn as far as it goes.
  [[nodiscard]] virtual std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) = 0;
};

// What the painter's order draws the report's lines on, after the graph.
class ReportSurface {
 public:
  virtual ~ReportSurface() = default;

  // Report line `index` (in order from 0) at its row in text_area. Returns
  // its font failure, with the line drawn as far as it goes.
  // REQUIRES: `line` outlives the surface; a surface may draw its pixels
  // at any time until it goes away.
  [[nodiscard]] virtual std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) = 0;
};

// The graph and the report on one surface, as the tests' references draw
// the whole picture.
class Surface : public GraphSurface, public ReportSurface {};

}  // namespace picture
