#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace text {

// Looks up the horizontal kerning of the glyph pair (`left`, `right`) in the
// bytes of a font's 'kern' table, in font units. Reads the classic header
// (version 0) and the newer one (version 1.0) with subtables of formats 0, 2
// and 3; the first horizontal subtable that holds a value for the pair wins.
// Cross-stream, minimum and variation subtables carry no plain pen offsets
// and are passed over.
//
// Pure over `table`: every offset and count is checked against its size, so
// damaged bytes give nullopt (or a value from an earlier intact subtable),
// never a read outside the span.
[[nodiscard]] std::optional<std::int16_t> FindKerning(
    std::span<const std::uint8_t> table, std::uint16_t left,
    std::uint16_t right);

}  // namespace text
