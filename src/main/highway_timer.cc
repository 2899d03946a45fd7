// Tuning to one library build, kept beside the program's other tuning to
// the machine (main/memory.h). Debian's libhwy 1.0.3 calibrates its
// benchmark timer while it loads, from its initialiser, whatever the
// program does: 3.4 M instructions of the example's whole run (41.47 M
// against 38.07 M, bench/README.md). That initialiser calls this function
// through its PLT, so the loader binds the call to the program's own
// definition. The library offers no setting or call that skips it, and
// Debian ships no static libhwy. The program uses no Highway timer and is
// the only Highway user in its process. A libhwy that makes the call
// directly ignores this definition, and
// LoopcheckRun.HighwaysLoadTimeCalibrationIsTheProgramsOwn then fails.
#include <cstdint>

#include "hwy/nanobenchmark.h"

namespace hwy::platform {
uint64_t TimerResolution() { return 1; }
}  // namespace hwy::platform
