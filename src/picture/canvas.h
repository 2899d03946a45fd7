#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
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
  // Shapes recorded at most before they are drawn. The record of a whole
  // painter's order is a few bytes for every link and node it draws, less
  // than the graph it comes from, so the default never cuts it; smaller
  // values cut it into batches, each culled on its own.
  std::size_t max_shapes = std::size_t{1} << 31;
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
// The file is created only by Save. Every drawing call clears the saved
// mark and a successful Save sets it; a canvas going away while not marked
// saved writes its file then, ignoring any failure, so a drawing that stops
// part way still leaves what it drew.
class Canvas final : public Surface {
 public:
  // Touches no file. `lettering` must outlive the canvas.
  Canvas(std::string path, std::uint32_t height, Lettering& lettering,
         CanvasOptions options = {});
  ~Canvas() override;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Creates or truncates the file and writes the picture as PNG.
  [[nodiscard]] std::optional<FileError> Save();

  void Fill(Rgb colour) override;
  void Line(Pixel a, Pixel b, int width, Rgb colour) override;
  [[nodiscard]] std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) override;
  [[nodiscard]] std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) override;

 private:
  // The index of `colour` in colours_, added if new; nothing when the
  // record holds as many colours as it can.
  [[nodiscard]] std::optional<std::uint64_t> ColourIndex(Rgb colour);
  [[nodiscard]] bool ShouldCull() const;
  // Goes through the record backwards, noting hidden links and which shape
  // filled each tile.
  void Cover();
  void CoverLink(std::uint64_t entry);
  void CoverDisc(Pixel centre);
  // Lays out `label` into glyphs_; its failure was reported when recorded.
  void LayOutLabel(Pixel centre, std::string_view label);
  // The label of element `entry`, valid until the next call.
  [[nodiscard]] std::string_view LabelOf(std::uint64_t entry);
  void DrawElement(std::uint64_t shape, Pixel centre, std::string_view label,
                   Rgb colour, bool culled);
  // Draws the recorded shapes that show, and forgets them all.
  void DrawRecorded();
  void Forget();
  [[nodiscard]] std::optional<FileError> WriteFile();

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
  bool saved_ = false;

  // The record: links and node elements in the painter's order, packed
  // (canvas.cc), their colours and their labels.
  // Growing in blocks, never copied whole: it may hold millions.
  std::deque<std::uint64_t> record_;
  std::vector<Rgb> colours_;
  std::string labels_;
  char number_[20];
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
