// Looks up glyph pairs in arbitrary 'kern' table bytes: a damaged font must
// give no kerning, never a read outside the table.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "text/kern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 4) return 0;
  // The first four bytes choose the pair; a copy of exactly the rest makes
  // any overread visible to the address checker.
  const auto left = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const auto right = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
  const std::vector<std::uint8_t> table(data + 4, data + size);
  (void)text::FindKerning(table, left, right);
  (void)text::FindKerning(table, right, left);
  return 0;
}
