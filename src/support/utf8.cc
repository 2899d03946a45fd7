#include "support/utf8.h"

#include <cstdint>
#include <cstring>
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

// Whether `b` may stand at offset `i` (1 to 3) of the sequence `lead`
// announces.
bool Fits(const Lead& lead, int i, unsigned char b) {
  return i == 1 ? b >= lead.second_low && b <= lead.second_high
                : IsContinuation(b);
}

// Whether `rest`, which ends where the bytes so far end, is the start of a
// well-formed sequence that more bytes could complete.
bool CutShort(std::string_view rest) {
  const auto lead = ReadLead(static_cast<unsigned char>(rest[0]));
  if (!lead || rest.size() >= static_cast<std::size_t>(lead->length)) {
    return false;
  }
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (!Fits(*lead, static_cast<int>(i), static_cast<unsigned char>(rest[i])))
      return false;
  }
  return true;
}

// Data files are mostly ASCII, so whole words of it are skipped at once.
bool AllAscii(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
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
    if (!Fits(*lead, i, b)) return kNotUtf8;
    value = (value << 6) | (b & 0x3Fu);
    ++pos;
  }
  return value;
}

bool Utf8Check::Extend(std::string_view text) {
  std::size_t pos = checked_;
  while (pos < text.size()) {
    if (text.size() - pos >= 8 && AllAscii(text.data() + pos)) {
      pos += 8;
      continue;
    }
    const std::size_t start = pos;
    if (DecodeUtf8(text, pos) != kNotUtf8) continue;
    if (pos == text.size() && CutShort(text.substr(start))) {
      checked_ = start;
      return true;
    }
    return false;
  }
  checked_ = pos;
  return true;
}

}  // namespace support
