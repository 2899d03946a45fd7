#include "picture/record.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace picture {
namespace {

constexpr int kCoordinateLimit = 1 << 10;
// Pixels of a node disc, near enough for the painted area.
constexpr std::uint64_t kDiscArea = 3 * kDiscRadius * kDiscRadius;

bool Packable(Pixel pixel) {
  return pixel.x >= 0 && pixel.x < kCoordinateLimit && pixel.y >= 0 &&
         pixel.y < kCoordinateLimit;
}

std::uint64_t PackPixel(Pixel pixel) {
  return static_cast<std::uint64_t>(pixel.x) |
         static_cast<std::uint64_t>(pixel.y) << 10;
}

Pixel UnpackPixel(std::uint64_t bits) {
  return {static_cast<int>(bits & 1023U), static_cast<int>(bits >> 10 & 1023U)};
}

}  // namespace

std::uint64_t Record::ColourNumber(Rgb colour) {
  // The painter draws in three colours; look from the last one added.
  for (std::size_t i = colours_.size(); i-- > 0;) {
    if (colours_[i] == colour) return i;
  }
  if (colours_.size() == kMostColours) {
    throw std::length_error("more colours than a record holds");
  }
  colours_.push_back(colour);
  return colours_.size() - 1;
}

std::uint16_t Record::SquareNumber(const Glyph& square) {
  const auto [found, added] = square_numbers_.try_emplace(
      square.coverage.data(), static_cast<std::uint16_t>(squares_.size()));
  if (added) {
    if (squares_.size() > std::numeric_limits<std::uint16_t>::max()) {
      square_numbers_.erase(found);
      throw std::length_error("more glyph squares than a record holds");
    }
    Glyph kept = square;
    kept.x = 0;
    kept.runs = &runs_.RunsOf(square.coverage, square.size);
    squares_.push_back(kept);
  }
  return found->second;
}

void Record::AddLink(Pixel a, Pixel b, int width, Rgb colour) {
  if (width <= 0 || width > 255 || !Packable(a) || !Packable(b)) {
    throw std::invalid_argument("a link the record cannot hold");
  }
  entries_.push_back(PackPixel(a) | PackPixel(b) << 20 |
                     static_cast<std::uint64_t>(width) << 40 |
                     ColourNumber(colour) << 48);
  painted_area_ += static_cast<std::uint64_t>(
      (std::abs(b.x - a.x) + std::abs(b.y - a.y) + 1) * width);
}

void Record::AddElement(Pixel centre, Rgb colour,
                        std::span<const Glyph> label) {
  if (!Packable(centre) || label.size() > kMostGlyphs) {
    throw std::invalid_argument("a node element the record cannot hold");
  }
  if (label.empty()) {
    entries_.push_back(kElement | PackPixel(centre) |
                       ColourNumber(colour) << 20);
    painted_area_ += kDiscArea;
    return;
  }
  if (glyphs_in_last_block_ + label.size() > kBlockGlyphs) {
    if ((glyph_blocks_.size() + 1) * kBlockGlyphs > kMostPooled) {
      throw std::length_error("more label glyphs than a record holds");
    }
    glyph_blocks_.push_back(std::make_unique<PlacedGlyph[]>(kBlockGlyphs));
    glyphs_in_last_block_ = 0;
  }
  PlacedGlyph* const block = glyph_blocks_.back().get();
  const std::uint64_t start =
      (glyph_blocks_.size() - 1) * kBlockGlyphs + glyphs_in_last_block_;
  std::uint64_t count = 0;
  for (const Glyph& square : label) {
    // A square this far left of its anchor lies off the canvas.
    if (square.x < std::numeric_limits<std::int16_t>::min()) continue;
    block[glyphs_in_last_block_++] = {static_cast<std::int16_t>(square.x),
                                      SquareNumber(square)};
    ++count;
  }
  entries_.push_back(kElement | PackPixel(centre) | ColourNumber(colour) << 20 |
                     count << 27 | start << 35);
  painted_area_ += kDiscArea;
}

void Record::Clear() {
  entries_.clear();
  colours_.clear();
  glyph_blocks_.clear();
  glyphs_in_last_block_ = kBlockGlyphs;
  painted_area_ = 0;
}

void Record::Remove(const std::vector<bool>& hidden) {
  std::size_t kept = 0;
  for (std::size_t shape = 0; shape < entries_.size(); ++shape) {
    if (!hidden[shape]) {
      entries_[kept++] = entries_[shape];
    } else if (kept == 0 || entries_[kept - 1] != kRunBoundary) {
      entries_[kept++] = kRunBoundary;
    }
  }
  entries_.resize(kept);
}

Record::Link Record::LinkAt(std::size_t shape) const {
  const std::uint64_t entry = entries_[shape];
  return {UnpackPixel(entry), UnpackPixel(entry >> 20),
          static_cast<int>(entry >> 40 & 255U),
          colours_[static_cast<std::size_t>(entry >> 48 & (kMostColours - 1))]};
}

Record::Element Record::ElementAt(std::size_t shape) const {
  const std::uint64_t entry = entries_[shape];
  const auto count = static_cast<std::size_t>(entry >> 27 & kMostGlyphs);
  const auto start = static_cast<std::size_t>(entry >> 35 & (kMostPooled - 1));
  const Rgb element_colour =
      colours_[static_cast<std::size_t>(entry >> 20 & (kMostColours - 1))];
  if (count == 0) return {UnpackPixel(entry), element_colour, {}};
  return {UnpackPixel(entry), element_colour,
          std::span<const PlacedGlyph>(
              glyph_blocks_[start / kBlockGlyphs].get() + start % kBlockGlyphs,
              count)};
}

Glyph Record::Square(PlacedGlyph glyph) const {
  Glyph square = squares_[glyph.square];
  square.x = glyph.x;
  return square;
}

}  // namespace picture
