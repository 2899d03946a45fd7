#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "picture/cover_map.h"
#include "picture/draw_cache.h"
#include "picture/lettering.h"
#include "picture/picture_file.h"
#include "picture/raster.h"
#include "picture/seen_set.h"
#include "picture/surface.h"

namespace picture {

// How a Canvas records, culls and caches; the defaults are what a run uses.
struct CanvasOptions {
  enum class Cull {
    kAuto,  // when the recorded shapes cover the graph many times over
    kOn,
    kOff,
  };
  Cull cull = Cull::kAuto;
  DrawCacheLimits cache;
};

// The surface behind graph.png: the painter's calls in, the file out.
//
// Links and node elements are first only recorded, 8 bytes each. Before
// anything else happens to the picture (a fill, the file being written, the
// canvas going away) the record is gone through twice. Backwards, a
// CoverMap learns which tiles later shapes paint solid; forwards, each
// shape is drawn through the DrawCache onto the held rows, links whose
// every tile is full left out and node elements with their full tiles left
// out. So a graph of many links, most of them under others, costs a drawing
// of the few that show: bignodes-200000 (600 000 links) draws about 1 500
// of them. Where shapes overlap too little for that to pay, the record is
// drawn as it is.
//
// A node element's label is checked when the element is recorded, so its
// failure reaches the painter at once and the painter stops where it would
// have stopped drawing; the element is still drawn, as far as its label
// goes. Report lines are checked when they come and drawn while the file is
// written.
//
// The file is created only by Save, or by WritePartial after a failure; the
// canvas going away touches nothing.
class Canvas final : public Surface {
 public:
  // Touches no file. `lettering` must outlive the canvas.
  Canvas(std::string path, std::uint32_t height, Lettering& lettering,
         CanvasOptions options = {});
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Why Save failed: the file, or a text that failed as it was laid out.
  using SaveError = std::variant<FileError, text::FontError>;

  // Creates or truncates the file and writes the picture as PNG. A text
  // that fails as it is laid out here still leaves the whole file written,
  // the failing text drawn as far as it goes and the report lines after it
  // left out, as if the painter had stopped at it.
  [[nodiscard]] std::optional<SaveError> Save();
  // After a failure elsewhere: writes what was drawn so far, as Save does.
  // Its own failures are not reported, since the run already stops on the
  // first one and the file then holds whatever could be written.
  void WritePartial();

  void Fill(Rgb colour) override;
  // The record holds what the painter draws: points within 1024 pixels of
  // the canvas's corner, widths up to 255, labels up to 255 bytes and 32 768
  // colours; other values throw std::invalid_argument (std::length_error
  // for colours).
  void Line(Pixel a, Pixel b, int width, Rgb colour) override;
  [[nodiscard]] std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) override;
  [[nodiscard]] std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) override;

 private:
  // The index of `colour` in colours_, added if new.
  [[nodiscard]] std::uint64_t ColourIndex(Rgb colour);
  [[nodiscard]] bool ShouldCull() const;
  // Goes through the record backwards, noting hidden links and which shape
  // filled each tile.
  void Cover();
  void CoverLink(std::uint64_t entry);
  void CoverDisc(Pixel centre);
  // Lays out `label` into glyphs_, giving its failure, if any.
  [[nodiscard]] std::optional<text::FontError> LayOutLabel(
      Pixel centre, std::string_view label);
  // The label of element `entry`, in `digits` when it is a number.
  [[nodiscard]] std::string_view LabelOf(std::uint64_t entry,
                                         std::array<char, 20>& digits) const;
  [[nodiscard]] std::optional<text::FontError> DrawElement(
      std::uint64_t shape, Pixel centre, std::string_view label, Rgb colour,
      bool culled);
  // Draws the recorded shapes that show, and forgets them all. Gives the
  // first label that failed, after drawing every shape.
  [[nodiscard]] std::optional<text::FontError> DrawRecorded();
  void Forget();
  [[nodiscard]] std::optional<SaveError> WriteFile();

  std::string path_;
  std::uint32_t height_;
  Lettering& lettering_;
  CanvasOptions options_;
  DrawCache cache_;
  // The rows where every shape of the graph lies.
  Raster held_;
  // What the rows below the held ones show before any report line.
  Rgb below_{};
  std::vector<std::string_view> report_lines_;

  // The record: links and node elements in the painter's order, packed
  // (canvas.cc), their colours and their labels.
  // Growing in blocks, never copied whole: it may hold millions.
  std::deque<std::uint64_t> record_;
  std::vector<Rgb> colours_;
  std::string labels_;
  std::vector<std::size_t> label_starts_;
  // Area the recorded shapes paint, to decide whether culling pays.
  std::uint64_t recorded_area_ = 0;

  // Made at the first culling: most small pictures never need it.
  std::optional<CoverMap> cover_;
  std::vector<bool> hidden_;
  SeenSet links_covered_;
  // The centres of the discs covered, a flag per place a centre can have,
  // and the places flagged.
  std::vector<bool> discs_covered_;
  std::vector<std::uint32_t> disc_places_;
  std::vector<Mask::Run> runs_;
  std::vector<std::uint64_t> hidden_tiles_;
  std::vector<text::GlyphSquare> glyphs_;
};

}  // namespace picture
