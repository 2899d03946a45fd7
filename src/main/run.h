#pragma once

#include <cstddef>
#include <cstdint>

namespace runner {

// What a run may take of the machine, found when it starts (memory.h).
struct RunLimits {
  // The most bytes of the data file read into memory; a larger file is the
  // memory stop of its reading.
  std::size_t data_file_bytes = 0;
  // The most resident bytes the process may reach: the picture's large
  // allocations are refused, as memory that ran out, beyond it.
  std::uint64_t most_resident = UINT64_MAX;
  // The most bytes of private writable memory the process may map, which
  // every allocation is; the kernel refuses the ones beyond it.
  std::uint64_t most_data = UINT64_MAX;
};

// One whole run in the current folder; returns the exit status of a
// complete run (stops exit from inside).
int Run(const RunLimits& limits);

}  // namespace runner
