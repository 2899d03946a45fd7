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

// Checks bytes for well-formed UTF-8 while they arrive, so that a reader
// can stop at the first byte that no continuation could make valid. A
// sequence cut off by the end of what has arrived is not yet a failure.
class Utf8Check {
 public:
  // Checks `text`, all the bytes so far: those of the previous call with
  // more after them. False once they cannot be the start of UTF-8 text,
  // whatever follows; later calls then mean nothing.
  [[nodiscard]] bool Extend(std::string_view text);

  // Whether the bytes of the last Extend end on a whole sequence, which
  // makes them UTF-8 text if nothing more follows.
  [[nodiscard]] bool Complete(std::string_view text) const {
    return checked_ == text.size();
  }

  // How many bytes at the start of the last Extend's text end on a whole
  // sequence: what a reader that keeps only the rest may let go of.
  [[nodiscard]] std::size_t whole() const { return checked_; }

  // The first `bytes` of the text are gone: the next Extend gets the text
  // without them. REQUIRES: bytes <= whole().
  void Drop(std::size_t bytes) { checked_ -= bytes; }

 private:
  // Where the last call stopped: the end of the text or the start of a
  // sequence that it cut short.
  std::size_t checked_ = 0;
};

}  // namespace support
