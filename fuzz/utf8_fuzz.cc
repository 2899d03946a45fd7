// Checks the data-file reader's UTF-8 check against a decoder written from
// the definition of well-formed sequences, one code point at a time: on the
// whole input at once, and arriving in two reads cut where its first byte
// says, as a pipe may deliver it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/utf8.h"

namespace {

bool ReferenceValid(const std::uint8_t* p, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t lead = p[i];
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > size) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[i + k] & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length]) return false;            // overlong
    if (value >= 0xD800 && value <= 0xDFFF) return false;  // surrogate
    if (value > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = ReferenceValid(data, size);
  support::Utf8Check whole;
  if ((whole.Extend(text) && whole.Complete(text)) != valid) std::abort();
  if (size == 0) return 0;
  support::Utf8Check cut;
  const std::string_view first = text.substr(0, data[0] % size);
  if ((cut.Extend(first) && cut.Extend(text) && cut.Complete(text)) != valid) {
    std::abort();
  }
  return 0;
}
