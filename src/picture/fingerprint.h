#pragma once

#include <cstdint>

namespace picture {

// A well-spread 64-bit value of `value`, never 0, so that ids or shapes that
// follow a pattern still spread over the node table's and caches' slots.
[[nodiscard]] inline std::uint64_t Fingerprint(std::uint64_t value) {
  // The finaliser of splitmix64: every bit of the input moves every bit of
  // the output.
  value += 0x9e3779b97f4a7c15U;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9U;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebU;
  value ^= value >> 31;
  return value == 0 ? 1 : value;
}

}  // namespace picture
