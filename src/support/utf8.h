#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace support {

// Decodes the UTF-8 scalar value at `pos` and moves `pos` past it. A byte
// sequence that is not well-formed (an overlong form, a UTF-16 surrogate, a
// value past U+10FFFF, a stray or missing continuation byte) gives nullopt,
// and `pos` then moves past its longest invalid prefix, at least one byte.
// REQUIRES: pos < text.size().
[[nodiscard]] std::optional<char32_t> DecodeUtf8(std::string_view text,
                                                 std::size_t& pos);

}  // namespace support
