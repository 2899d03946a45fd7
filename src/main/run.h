#pragma once

#include <cstddef>

namespace runner {

// What a run may take of the machine, found when it starts (memory.h).
struct RunLimits {
  // The most bytes of the data file read into memory; a larger file is the
  // memory stop of its reading.
  std::size_t data_file_bytes = 0;
};

// One whole run in the current folder; returns the exit status of a
// complete run (stops exit from inside).
int Run(const RunLimits& limits);

}  // namespace runner
