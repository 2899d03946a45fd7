/*
 * Derives the measures of a text size and steps through UTF-8 text, turning bad bytes into a
 * drawable character so that they do not stop a line.
 */
#include "text/layout.h"

#include <cmath>

#include "support/utf8.h"

namespace text {

SizeMetrics MetricsForSize(int size) {
  SizeMetrics m;
  m.em = static_cast<float>(size) / 1.24f;
  const float em64 = m.em * 64.0f;
  m.char_size = static_cast<long>(std::trunc(em64));
  // Rounds where char_size truncates: at size 40 em64 is about 2064.52, giving 2065 here and 2064
  // there.
  m.origin_drop = std::lround(em64);
  m.square_top = -static_cast<int>(std::trunc(0.24f * m.em));
  m.square_size = size;
  return m;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  // Nearly every character drawn is ASCII, which needs no decoder call.
  const auto first = static_cast<unsigned char>(text[pos]);
  if (first < 0x80) {
    ++pos;
    return first;
  }
  const char32_t c = support::DecodeUtf8(text, pos);
  return c == support::kNotUtf8 ? kReplacement : c;
}

}  // namespace text
