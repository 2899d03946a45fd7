#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "main/run.h"

namespace runner {

// Sets the allocator up for one short run; the program's one place for
// tuning memory to the machine. Memory touched for the first time costs far
// more than reusing it, page by page and most of all on virtual machines
// (5-12 us per fresh 4 KiB page here), so the heap grows in large steps
// backed by huge pages where the system allows them, large blocks (the
// picture's rows among them) come from it too, and freed memory stays for
// reuse instead of going back to the system. Measured on this project's
// 2-core virtual machine, without it against with it: random-1000-3-400
// 2 554 against 357 page faults and 265 against 234 ms of CPU time,
// complete-12-300 5 425 against 1 074 faults (`perf stat -e
// page-faults,task-clock` on whole runs).
void PrepareHeap();

// The run's share of the machine as it is now. The data file may take half
// of the memory available (MemAvailable, else free and buffer memory as
// sysinfo gives them), less what the run holds beside it: reading it further
// would have the kernel kill a process (this one, or another) rather than
// have an allocation fail, as nothing is refused on a machine that
// overcommits. The other half is left for what the run builds from the
// file, and for the rest of the machine.
RunLimits MachineLimits();

// The bytes of the "MemAvailable:" line of /proc/meminfo's text, if it has
// one.
std::optional<std::uint64_t> MemAvailable(std::string_view meminfo);

}  // namespace runner
