#include "support/utf8.h"

#include <optional>

namespace support {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// What a lead byte announces. The range allowed for the second byte is what
// excludes overlong forms, UTF-16 surrogates and values above U+10FFFF.
struct Lead {
  int length = 0;
  char32_t bits = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
};

std::optional<Lead> ReadLead(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return Lead{2, b & 0x1Fu};
  if (b == 0xE0) return Lead{3, b & 0x0Fu, 0xA0, 0xBF};
  if (b == 0xED) return Lead{3, b & 0x0Fu, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return Lead{3, b & 0x0Fu};
  if (b == 0xF0) return Lead{4, b & 0x07u, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return Lead{4, b & 0x07u};
  if (b == 0xF4) return Lead{4, b & 0x07u, 0x80, 0x8F};
  return std::nullopt;
}

}  // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char first = byte(pos++);
  if (first < 0x80) return first;
  const auto lead = ReadLead(first);
  if (!lead) return kNotUtf8;
  char32_t value = lead->bits;
  for (int i = 1; i < lead->length; ++i) {
    if (pos >= text.size()) return kNotUtf8;
    const unsigned char b = byte(pos);
    const bool fits = i == 1 ? b >= lead->second_low && b <= lead->second_high
                             : IsContinuation(b);
    if (!fits) return kNotUtf8;
    value = (value << 6) | (b & 0x3Fu);
    ++pos;
  }
  return value;
}

}  // namespace support
