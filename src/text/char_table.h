#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "text/face.h"
#include "text/layout.h"
#include "text/text.h"

namespace text {

// What one character lays out as in one face at one size: its glyph, its
// advance in pixels and its rendered square.
struct CharLayout {
  enum class Kind : std::uint8_t {
    kSkipped,  // no glyph, not even a replacement: no square, no advance
    kFailed,   // the glyph did not render
    kBlank,    // rendered without coverage: advances only
    kInk,      // rendered with coverage
  };
  Kind kind = Kind::kSkipped;
  std::uint32_t glyph = 0;
  float advance = 0.0f;
  std::span<const std::uint8_t> coverage;
};

// The layout of one face at one size, kept per character so that a text of
// characters met before is laid out by table look-ups instead of asking the
// face for each glyph's index, advance, square and kerning. Callgrind, whole
// run, AMD EPYC: a label of up to 6 digits took 1 800 instructions through
// the face and takes 850 here; bignodes-200000 6 507 M -> 6 323 M, ring-200
// 751 M -> 693 M. Every value is what the face gives, scaled as
// text::LayOut scales it, so the pen runs through the same floats.
// REQUIRES: `face` outlives the table.
class CharTable {
 public:
  CharTable(Face& face, int size);
  CharTable(const CharTable&) = delete;
  CharTable& operator=(const CharTable&) = delete;

  [[nodiscard]] int size() const { return size_; }

  // Lays out `line` as FontSystem::LayOut does, with the same squares,
  // places and failure.
  [[nodiscard]] bool LayOut(std::string_view line, int visible_right,
                            GlyphSink& sink);

 private:
  // Nearly every character drawn is ASCII; others are asked of the face.
  static constexpr int kTableChars = 128;
  static constexpr int kNotAscii = -1;
  // Before the first glyph of a line.
  static constexpr int kNoGlyph = -2;

  [[nodiscard]] CharLayout Describe(char32_t c);
  [[nodiscard]] const CharLayout& Meet(unsigned char c);
  // The kerning in pixels before glyph `right` after glyph `left`, each
  // with its character, kNotAscii for one past the table.
  [[nodiscard]] float Kerning(int left_char, std::uint32_t left, int right_char,
                              std::uint32_t right) {
    if (left_char != kNotAscii && right_char != kNotAscii && kerning_) {
      const float kept = kerning_[static_cast<std::size_t>(
          left_char * kTableChars + right_char)];
      if (!std::isnan(kept)) return kept;
    }
    return MeetKerning(left_char, left, right_char, right);
  }
  // Kerning's look-up in the face, kept for characters of the table.
  [[nodiscard]] float MeetKerning(int left_char, std::uint32_t left,
                                  int right_char, std::uint32_t right);

  Face& face_;
  int size_;
  SizeMetrics metrics_;
  int units_per_em_;
  std::array<std::optional<CharLayout>, kTableChars> ascii_;
  // Pixels by left and right character; NaN for a pair not met, as no
  // scaled kerning is NaN. Made at the first pair: 64 KiB.
  std::unique_ptr<float[]> kerning_;
};

}  // namespace text
