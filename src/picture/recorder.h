#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "picture/allowance.h"
#include "picture/glyph_runs.h"
#include "picture/label_cache.h"
#include "picture/lettering.h"
#include "picture/record.h"
#include "picture/surface.h"
#include "text/text.h"

namespace picture {

// Keeps a lettering's glyph squares as the picture's glyphs, with their runs
// from `runs`. Without a cache they have none, which suits only glyphs going
// into a record: it makes the runs of the squares it keeps, and no glyph
// reaches the blitter without runs.
class GlyphList final : public text::GlyphSink {
 public:
  GlyphList(GlyphRunsCache* runs, std::vector<Glyph>& glyphs)
      : runs_(runs), glyphs_(glyphs) {}
  void Add(const text::GlyphSquare& square) override {
    glyphs_.push_back(
        {square.x, square.y, square.size, square.coverage,
         runs_ ? &runs_->RunsOf(square.coverage, square.size) : nullptr});
  }

 private:
  GlyphRunsCache* runs_;
  std::vector<Glyph>& glyphs_;
};

// Records the graph as the painter draws it, for the stages below to thin
// and draw (pipeline.h). Labels are laid out as they come, their squares
// packed into the record with their elements, so a font failure returns at
// once and no layer below knows fonts; a label drawn again takes what its
// text was packed as (label_cache.h).
class Recorder final : public GraphSurface {
 public:
  // `lettering` must outlive it; `allowance`, if any, bounds the record and
  // must outlive the recorder.
  explicit Recorder(Lettering& lettering, Allowance* allowance = nullptr)
      : lettering_(lettering), record_(allowance) {}

  // Forgets the shapes recorded so far, which the fill covers.
  void Fill(Rgb colour) override;
  // Links and elements are as the painter draws them (record.h's REQUIRES).
  void Line(Pixel a, Pixel b, int width, Rgb colour) override;
  [[nodiscard]] std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) override;

  // The shapes since the last fill, in the painter's order.
  [[nodiscard]] Record& record() { return record_; }
  // The last fill's colour, if there was one.
  [[nodiscard]] std::optional<Rgb> fill() const { return fill_; }
  // Forgets the shapes, keeping the fill: their memory, once drawn.
  void Clear();

 private:
  Lettering& lettering_;
  Record record_;
  // The labels of record_, forgotten with it.
  LabelCache labels_;
  std::optional<Rgb> fill_;
  std::vector<Glyph> glyphs_;
};

}  // namespace picture
