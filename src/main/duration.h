#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace runner {

// An elapsed time as whole seconds and the nanoseconds beyond them.
struct Elapsed {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;  // 0 .. 999 999 999
};

// Splits a clock difference; a negative one counts as zero.
Elapsed ToElapsed(std::chrono::nanoseconds difference);

// The exact decimal form in the largest unit that is at least one: "2s",
// "1.5ms", "12.345µs", "250ns"; no rounding, no padding.
std::string FormatDuration(Elapsed elapsed);

}  // namespace runner
