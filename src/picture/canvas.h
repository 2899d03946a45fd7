#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "picture/cover_map.h"
#include "picture/draw_cache.h"
#include "picture/lettering.h"
#include "picture/picture_file.h"
#include "picture/surface.h"
#include "picture/tile_clip.h"

namespace picture {

// The surface behind graph.png: the painter's calls in, the file out.
//
// Links and node elements are first only recorded. Before anything else
// happens to the picture (a fill, the file being written, the canvas going
// away, or enough of them waiting), they are gone through backwards with a
// CoverMap of what later ones paint solid: links all of whose pixels are
// covered are left out, and so are the covered tiles of node elements. The
// rest are drawn in their order through a DrawCache onto the held rows of
// a PictureFile. So a graph of many links, most of them under others,
// costs a drawing of the few that show: bignodes-200000 (600 000 links)
// draws about 1 500 of them.
//
// A node element's label is laid out when the element is recorded, so its
// failure reaches the painter at once and the painter stops where it would
// have stopped drawing; the element is still drawn, as far as its label
// goes.
class Canvas final : public Surface {
 public:
  // Touches no file. `lettering` must outlive the canvas.
  Canvas(std::string path, std::uint32_t height, Lettering& lettering);
  ~Canvas() override;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Creates or truncates the file and writes the picture as PNG. Returns the
  // system's error text (or the encoder's message) on failure. A canvas
  // going away unsaved, or changed after its last save, writes its file
  // then, ignoring any failure.
  [[nodiscard]] std::optional<std::string> Save();

  void Fill(Rgb colour) override;
  void Line(Pixel a, Pixel b, int width, Rgb colour) override;
  [[nodiscard]] std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) override;
  // REQUIRES: `line` outlives the canvas.
  [[nodiscard]] std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) override;

 private:
  // A recorded link or node element, small since a dense graph records
  // hundreds of thousands.
  struct Shape {
    // A link's ends, or the element's centre in `a`.
    Pixel a;
    Pixel b;
    Rgb colour;
    // The link's width; 0 for a node element.
    std::uint8_t width = 0;
    // For an element, its index in elements_.
    std::uint32_t element = 0;
    // For an element partly under later shapes: 1 + its index in clips_.
    std::uint32_t clip = 0;
  };
  // A node element's label and the glyph squares it was drawn as when
  // recorded, which the lettering keeps valid for as long as it lives.
  struct Element {
    std::uint32_t label_begin = 0;
    std::uint32_t label_size = 0;
    std::uint32_t squares_begin = 0;
    std::uint32_t squares_size = 0;
    // The box of the squares relative to the label's anchor; empty when
    // there are none.
    int box_x0 = 0;
    int box_y0 = 0;
    int box_x1 = 0;
    int box_y1 = 0;
  };
  struct Square {
    const std::uint8_t* coverage = nullptr;
    int x = 0;
    int y = 0;
    int size = 0;
    const text::GlyphRuns* runs = nullptr;

    [[nodiscard]] text::GlyphSquare glyph() const {
      return {.x = x,
              .y = y,
              .size = size,
              .coverage = {coverage, static_cast<std::size_t>(size) *
                                         static_cast<std::size_t>(size)},
              .runs = runs};
    }
  };
  // The tiles of an element left out, as bits in hidden_tiles_.
  struct Clip {
    TileClip::Box box;
    std::size_t offset = 0;
  };
  class SquareRecorder;

  // Marks the pixels `shape` paints solid.
  void Cover(const Shape& shape);
  // Notes which tiles of element `shape` are covered, if any.
  void ClipElement(Shape& shape);
  // Draws link or element `shape` onto the held rows.
  void Draw(const Shape& shape, Raster& held);
  // Draws the recorded shapes that show, and forgets them all.
  void DrawRecorded();
  // Drops every recorded shape.
  void Forget();

  PictureFile file_;
  DrawCache cache_;
  CoverMap cover_;
  // Growing in blocks, never copied whole: a batch may hold a million.
  std::deque<Shape> shapes_;
  std::deque<Element> elements_;
  std::string labels_;
  std::deque<Square> squares_;
  // Which recorded shapes are hidden; kept to reuse its memory.
  std::vector<bool> hidden_;
  std::vector<Clip> clips_;
  std::vector<std::uint64_t> hidden_tiles_;
  std::vector<Mask::Run> runs_;
  std::vector<text::GlyphSquare> glyphs_;
  Mask disc_;
  // The centres of the discs covered in this pass, a flag per held pixel.
  std::vector<bool> discs_covered_;
  // The links covered in this pass.
  std::unordered_set<std::uint64_t> links_covered_;
  Lettering& lettering_;
};

}  // namespace picture
