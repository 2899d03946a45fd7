#include "text/kern.h"

#include <cstddef>

namespace text {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::optional<std::uint8_t> U8(Bytes b, std::size_t at) {
  if (at >= b.size()) return std::nullopt;
  return b[at];
}

std::optional<std::uint16_t> U16(Bytes b, std::size_t at) {
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

std::optional<std::uint32_t> U32(Bytes b, std::size_t at) {
  const auto high = U16(b, at);
  const auto low = U16(b, at + 2);
  if (!high || !low) return std::nullopt;
  return (std::uint32_t{*high} << 16) | *low;
}

std::optional<std::int16_t> I16(Bytes b, std::size_t at) {
  const auto value = U16(b, at);
  if (!value) return std::nullopt;
  return static_cast<std::int16_t>(*value);
}

// `body` starts after the subtable header and runs to the end of the whole
// table: large format 0 subtables overflow their 16-bit length field, so the
// pair count alone bounds them.
std::optional<std::int16_t> FindInFormat0(Bytes body, std::uint16_t left,
                                          std::uint16_t right) {
  const auto count = U16(body, 0);
  constexpr std::size_t kPairsAt = 8;
  constexpr std::size_t kPairSize = 6;
  if (!count || body.size() < kPairsAt + kPairSize * *count) {
    return std::nullopt;
  }
  const std::uint32_t key = (std::uint32_t{left} << 16) | right;
  // The format requires pairs sorted by (left, right).
  std::size_t low = 0;
  std::size_t high = *count;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const std::size_t at = kPairsAt + kPairSize * mid;
    const std::uint32_t mid_key = *U32(body, at);
    if (mid_key == key) return I16(body, at + 4);
    if (mid_key < key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return std::nullopt;
}

// A class table: first glyph, glyph count, then one 16-bit class value per
// glyph. Glyphs outside it belong to no class.
std::optional<std::uint16_t> ClassValue(Bytes subtable, std::size_t at,
                                        std::uint16_t glyph) {
  const auto first = U16(subtable, at);
  const auto count = U16(subtable, at + 2);
  if (!first || !count || glyph < *first || glyph - *first >= *count) {
    return std::nullopt;
  }
  return U16(subtable, at + 4 + 2 * static_cast<std::size_t>(glyph - *first));
}

// Offsets and class values count from the start of the subtable header; the
// two class values add up to the offset of the pair's value in the array.
std::optional<std::int16_t> FindInFormat2(Bytes subtable,
                                          std::size_t header_size,
                                          std::uint16_t left,
                                          std::uint16_t right) {
  const auto left_table = U16(subtable, header_size + 2);
  const auto right_table = U16(subtable, header_size + 4);
  const auto array = U16(subtable, header_size + 6);
  if (!left_table || !right_table || !array) return std::nullopt;
  const auto left_class = ClassValue(subtable, *left_table, left);
  const auto right_class = ClassValue(subtable, *right_table, right);
  if (!left_class || !right_class) return std::nullopt;
  const std::size_t at = std::size_t{*left_class} + *right_class;
  if (at < *array) return std::nullopt;
  return I16(subtable, at);
}

// Byte-sized classes per glyph and a class-pair index into a value list.
std::optional<std::int16_t> FindInFormat3(Bytes subtable,
                                          std::size_t header_size,
                                          std::uint16_t left,
                                          std::uint16_t right) {
  const std::size_t h = header_size;
  const auto glyph_count = U16(subtable, h);
  const auto value_count = U8(subtable, h + 2);
  const auto left_classes = U8(subtable, h + 3);
  const auto right_classes = U8(subtable, h + 4);
  if (!glyph_count || !value_count || !left_classes || !right_classes ||
      left >= *glyph_count || right >= *glyph_count) {
    return std::nullopt;
  }
  const std::size_t values_at = h + 6;
  const std::size_t left_class_at = values_at + 2 * std::size_t{*value_count};
  const std::size_t right_class_at = left_class_at + *glyph_count;
  const std::size_t index_at = right_class_at + *glyph_count;
  const auto left_class = U8(subtable, left_class_at + left);
  const auto right_class = U8(subtable, right_class_at + right);
  if (!left_class || !right_class || *left_class >= *left_classes ||
      *right_class >= *right_classes) {
    return std::nullopt;
  }
  const auto index =
      U8(subtable,
         index_at + std::size_t{*left_class} * *right_classes + *right_class);
  if (!index || *index >= *value_count) return std::nullopt;
  return I16(subtable, values_at + 2 * std::size_t{*index});
}

struct Subtable {
  std::size_t offset = 0;  // of the header, within the table
  std::size_t length = 0;  // as declared
  std::size_t header_size = 0;
  unsigned format = 0;
  bool plain_horizontal = false;
};

std::optional<std::int16_t> FindInSubtable(Bytes table, const Subtable& sub,
                                           std::uint16_t left,
                                           std::uint16_t right) {
  if (!sub.plain_horizontal || sub.header_size > table.size() - sub.offset) {
    return std::nullopt;
  }
  if (sub.format == 0) {
    return FindInFormat0(table.subspan(sub.offset + sub.header_size), left,
                         right);
  }
  if (sub.length > table.size() - sub.offset) return std::nullopt;
  const Bytes bytes = table.subspan(sub.offset, sub.length);
  if (sub.format == 2) {
    return FindInFormat2(bytes, sub.header_size, left, right);
  }
  if (sub.format == 3) {
    return FindInFormat3(bytes, sub.header_size, left, right);
  }
  return std::nullopt;
}

// Classic header: 16-bit version 0 and count; subtable headers of 6 bytes
// with the format in the high byte of the coverage field.
std::optional<Subtable> ClassicSubtable(Bytes table, std::size_t at) {
  const auto length = U16(table, at + 2);
  const auto coverage = U16(table, at + 4);
  if (!length || !coverage) return std::nullopt;
  constexpr unsigned kHorizontal = 0x1;
  constexpr unsigned kMinimum = 0x2;
  constexpr unsigned kCrossStream = 0x4;
  return Subtable{
      .offset = at,
      .length = *length,
      .header_size = 6,
      .format = unsigned{*coverage} >> 8,
      .plain_horizontal =
          (*coverage & (kHorizontal | kMinimum | kCrossStream)) == kHorizontal,
  };
}

// Version 1.0 header: 32-bit version and count; subtable headers of 8 bytes
// with the format in the low byte of the coverage field.
std::optional<Subtable> NewerSubtable(Bytes table, std::size_t at) {
  const auto length = U32(table, at);
  const auto coverage = U16(table, at + 4);
  if (!length || !coverage) return std::nullopt;
  constexpr unsigned kVertical = 0x8000;
  constexpr unsigned kCrossStream = 0x4000;
  constexpr unsigned kVariation = 0x2000;
  return Subtable{
      .offset = at,
      .length = *length,
      .header_size = 8,
      .format = unsigned{*coverage} & 0xFF,
      .plain_horizontal =
          (*coverage & (kVertical | kCrossStream | kVariation)) == 0,
  };
}

}  // namespace

std::optional<std::int16_t> FindKerning(std::span<const std::uint8_t> table,
                                        std::uint16_t left,
                                        std::uint16_t right) {
  const auto version = U16(table, 0);
  if (!version) return std::nullopt;
  const bool classic = *version == 0;
  if (!classic && U32(table, 0) != 0x00010000u) return std::nullopt;
  const auto count =
      classic ? std::optional<std::uint32_t>(U16(table, 2)) : U32(table, 4);
  if (!count) return std::nullopt;
  std::size_t at = classic ? 4 : 8;
  for (std::uint32_t i = 0; i < *count && at < table.size(); ++i) {
    const auto sub =
        classic ? ClassicSubtable(table, at) : NewerSubtable(table, at);
    if (!sub || sub->length < sub->header_size) return std::nullopt;
    if (const auto value = FindInSubtable(table, *sub, left, right)) {
      return value;
    }
    at += sub->length;
  }
  return std::nullopt;
}

}  // namespace text
