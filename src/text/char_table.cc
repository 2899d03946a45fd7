#include "text/char_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace text {

CharTable::CharTable(Face& face, int size)
    : face_(face),
      size_(size),
      metrics_(MetricsForSize(size)),
      units_per_em_(face.UnitsPerEm()) {}

CharLayout CharTable::Describe(char32_t c) {
  CharLayout layout;
  layout.glyph = face_.GlyphFor(c);
  if (layout.glyph == 0) return layout;
  const RenderedGlyph& rendered = face_.Render(layout.glyph, metrics_);
  layout.advance =
      ScaleUnits(face_.AdvanceUnits(layout.glyph), metrics_.em, units_per_em_);
  if (!rendered.ok) {
    layout.kind = CharLayout::Kind::kFailed;
  } else if (rendered.blank) {
    layout.kind = CharLayout::Kind::kBlank;
  } else {
    layout.kind = CharLayout::Kind::kInk;
    layout.coverage = rendered.coverage;
  }
  return layout;
}

const CharLayout& CharTable::Meet(unsigned char c) {
  // Kept only once whole: memory that runs out part way leaves the
  // character to be met again.
  ascii_[c] = Describe(c);
  return *ascii_[c];
}

float CharTable::MeetKerning(int left_char, std::uint32_t left, int right_char,
                             std::uint32_t right) {
  const float pixels =
      ScaleUnits(face_.KerningUnits(left, right), metrics_.em, units_per_em_);
  if (left_char == kNotAscii || right_char == kNotAscii) return pixels;
  if (!kerning_) {
    auto made =
        std::make_unique_for_overwrite<float[]>(kTableChars * kTableChars);
    std::fill_n(made.get(), kTableChars * kTableChars,
                std::numeric_limits<float>::quiet_NaN());
    kerning_ = std::move(made);
  }
  kerning_[static_cast<std::size_t>(left_char * kTableChars + right_char)] =
      pixels;
  return pixels;
}

// The pen's rules are text::LayOut's: kerning before each glyph after the
// first, the square at trunc(pen), then the advance; a skipped character
// leaves the glyphs around it paired.
bool CharTable::LayOut(std::string_view line, int visible_right,
                       GlyphSink& sink) {
  const float right = static_cast<float>(visible_right);
  bool failed = false;
  float pen = 0.0f;
  int previous_char = kNoGlyph;
  std::uint32_t previous = 0;
  CharLayout other;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const auto byte = static_cast<unsigned char>(line[pos]);
    int this_char = kNotAscii;
    const CharLayout* layout = &other;
    if (byte < kTableChars) {
      ++pos;
      this_char = byte;
      layout = ascii_[byte] ? &*ascii_[byte] : &Meet(byte);
    } else {
      other = Describe(NextCodePoint(line, pos));
    }
    if (layout->kind == CharLayout::Kind::kSkipped) continue;
    if (previous_char != kNoGlyph) {
      pen += Kerning(previous_char, previous, this_char, layout->glyph);
    }
    if (layout->kind == CharLayout::Kind::kFailed) {
      failed = true;
    } else if (layout->kind == CharLayout::Kind::kInk && ShowsAt(pen, right)) {
      // A pen that shows lies between -1e9 and INT_MAX, where converting
      // to int truncates as std::trunc does, without its range check and
      // round trip through int (eight instructions a glyph).
      sink.Add({.x = static_cast<int>(pen),
                .y = metrics_.square_top,
                .size = metrics_.square_size,
                .coverage = layout->coverage});
    }
    pen += layout->advance;
    previous_char = this_char;
    previous = layout->glyph;
  }
  return !failed;
}

}  // namespace text
