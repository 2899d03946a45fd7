#pragma once

#include <cstddef>
#include <string_view>

namespace support {

// What DecodeUtf8 gives for bytes that are not UTF-8: no scalar value.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// Decodes the UTF-8 scalar value at `pos` and moves `pos` past it. A byte
// sequence that is not well-formed (an overlong form, a UTF-16 surrogate, a
// value past U+10FFFF, a stray or missing continuation byte) gives kNotUtf8,
// and `pos` then moves past its longest invalid prefix, at least one byte.
// A plain value rather than an optional: this runs for every character of
// every text drawn, and GCC returns an optional<char32_t> through memory
// with a store-forwarding stall that doubled the cost of a warm report line.
// REQUIRES: pos < text.size().
[[nodiscard]] char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

}  // namespace support
