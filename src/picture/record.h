#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "picture/glyph_runs.h"
#include "picture/style.h"

namespace picture {

// A glyph square of a label as the record keeps it: the square's number in
// the record's table of squares and its left edge, text-local.
struct PlacedGlyph {
  std::int16_t x = 0;
  std::uint16_t square = 0;

  friend bool operator==(const PlacedGlyph&, const PlacedGlyph&) = default;
};

// The links and node elements of the painter's order, 8 bytes each, with
// their labels already laid out: what the recorder fills, the culler thins
// and the renderer draws. A graph of millions of links is recorded whole
// before the culler learns which of them show, so the record grows in
// blocks and is never copied.
class Record {
 public:
  struct Link {
    Pixel a;
    Pixel b;
    int width = 0;
    Rgb colour;
  };
  struct Element {
    Pixel centre;
    Rgb colour;
    // The label's glyphs, in the order they were laid out.
    std::span<const PlacedGlyph> glyphs;
  };

  // The record holds what the painter draws: points within 1024 pixels of
  // the canvas's corner, widths 1 to 255, 128 colours, labels of up to 255
  // glyph squares drawn from 65 536 different squares. Anything else throws
  // std::invalid_argument (std::length_error when the colours or squares
  // run out).
  void AddLink(Pixel a, Pixel b, int width, Rgb colour);
  // `label` as its lettering laid it out, runs or not: the record makes the
  // runs of each square it has not met yet. The glyphs' coverage must stay
  // valid as long as the record.
  void AddElement(Pixel centre, Rgb colour, std::span<const Glyph> label);
  // Forgets every shape; the table of squares stays.
  void Clear();
  // Keeps only the shapes whose flag in `hidden` is false, in order, with a
  // run boundary where one or more shapes were left out: node elements on
  // either side of a hidden link stay two runs, as the painter drew them
  // (renderer.h).
  // REQUIRES: hidden.size() == size().
  void Remove(const std::vector<bool>& hidden);

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] bool IsElement(std::size_t shape) const {
    return (entries_[shape] & kElement) != 0;
  }
  // Whether entry `shape` is a run boundary left by Remove, not a shape.
  [[nodiscard]] bool IsRunBoundary(std::size_t shape) const {
    return entries_[shape] == kRunBoundary;
  }
  [[nodiscard]] Link LinkAt(std::size_t shape) const;
  [[nodiscard]] Element ElementAt(std::size_t shape) const;
  // The ends and width of link `shape` in one number: equal for links that
  // paint the same pixels, whatever their colours.
  [[nodiscard]] std::uint64_t LinkGeometry(std::size_t shape) const {
    return entries_[shape] & kLinkGeometry;
  }
  // The glyph a placed glyph stands for, with its top-left corner at
  // text-local (glyph.x, the square's own y).
  [[nodiscard]] Glyph Square(PlacedGlyph glyph) const;

  // Roughly how many pixels the recorded shapes paint, for deciding whether
  // culling pays.
  [[nodiscard]] std::uint64_t painted_area() const { return painted_area_; }

 private:
  // An entry is a link or, with kElement, a node element. A link holds its
  // ends (10 bits a coordinate) in bits 0-39, its width in bits 40-47 and
  // its colour's number in bits 48-54; an element its centre in bits 0-19,
  // its colour's number in bits 20-26, its glyph count in bits 27-34 and
  // where its glyphs start among the glyph blocks in bits 35-62. A link of
  // width 0 is never added, so its all-zero entry marks a run boundary.
  static constexpr std::uint64_t kElement = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kRunBoundary = 0;
  static constexpr std::uint64_t kLinkGeometry = (std::uint64_t{1} << 48) - 1;
  static constexpr std::size_t kMostColours = 128;
  static constexpr std::size_t kMostGlyphs = 255;
  static constexpr std::size_t kMostPooled = std::size_t{1} << 28;

  [[nodiscard]] std::uint64_t ColourNumber(Rgb colour);
  [[nodiscard]] std::uint16_t SquareNumber(const Glyph& square);

  std::deque<std::uint64_t> entries_;
  std::vector<Rgb> colours_;
  // Labels' glyphs in blocks that never move, a label never split between
  // two: a graph of millions of nodes places tens of millions of glyphs,
  // and a vector that doubles would hold them twice over while it grows.
  static constexpr std::size_t kBlockGlyphs = std::size_t{1} << 16;
  std::vector<std::unique_ptr<PlacedGlyph[]>> glyph_blocks_;
  std::size_t glyphs_in_last_block_ = kBlockGlyphs;
  // Every square a label placed, by its coverage: a lettering keeps one
  // coverage per glyph rendered, so equal coverage pointers are one square.
  // Labels are looked up here alone, once a glyph, and a square's runs are
  // made when it is first met.
  std::vector<Glyph> squares_;
  std::unordered_map<const std::uint8_t*, std::uint16_t> square_numbers_;
  GlyphRunsCache runs_;
  std::uint64_t painted_area_ = 0;
};

}  // namespace picture
