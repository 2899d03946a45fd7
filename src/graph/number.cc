#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>

#include "graph/graph.h"

namespace graph {

std::string_view Describe(NumberError error) {
  switch (error) {
    case NumberError::kEmpty:
      return "empty number";
    case NumberError::kInvalidDigit:
      return "invalid digit";
    case NumberError::kTooLarge:
      return "value too large";
  }
  return "unknown";
}

std::variant<std::uint64_t, NumberError> ParseNumber(std::string_view piece) {
  if (piece.empty()) return NumberError::kEmpty;
  std::size_t pos = piece[0] == '+' ? 1 : 0;
  // A lone sign has no digit at its first position after the sign.
  if (pos == piece.size()) return NumberError::kInvalidDigit;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (; pos < piece.size(); ++pos) {
    const unsigned digit = static_cast<unsigned char>(piece[pos]) - '0';
    if (digit > 9) return NumberError::kInvalidDigit;
    if (value > (kMax - digit) / 10) return NumberError::kTooLarge;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace graph
