#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "graph/graph.h"

namespace graph {
namespace {

// The field as a quoted text that a terminal shows as it is: printable
// ASCII stays, quotes and backslashes are escaped, every other byte is
// written as \r, \t or \xHH.
void AppendQuoted(std::string_view field, std::string& out) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  out += '"';
}

}  // namespace

std::string_view Describe(NumberKind kind) {
  switch (kind) {
    case NumberKind::kEmpty:
      return "empty number";
    case NumberKind::kInvalidDigit:
      return "invalid digit";
    case NumberKind::kTooLarge:
      return "value too large";
  }
  return "unknown";
}

std::string Describe(const NumberError& error) {
  std::string text = "Malformed number in the data file at line ";
  text += std::to_string(error.line);
  text += ", column ";
  text += std::to_string(error.column);
  text += " (";
  AppendQuoted(error.field, text);
  if (error.field_size > error.field.size()) {
    text += "... of ";
    text += std::to_string(error.field_size);
    text += " bytes";
  }
  text += "): ";
  text += Describe(error.kind);
  return text;
}

std::variant<std::uint64_t, NumberFault> ParseNumber(std::string_view piece) {
  if (piece.empty()) return NumberFault{NumberKind::kEmpty, 0};
  std::size_t pos = piece[0] == '+' ? 1 : 0;
  // A lone sign has no digit at its first position after the sign.
  if (pos == piece.size()) return NumberFault{NumberKind::kInvalidDigit, pos};
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (; pos < piece.size(); ++pos) {
    const unsigned digit = static_cast<unsigned char>(piece[pos]) - '0';
    if (digit > 9) return NumberFault{NumberKind::kInvalidDigit, pos};
    if (value > (kMax - digit) / 10) {
      return NumberFault{NumberKind::kTooLarge, pos};
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace graph
