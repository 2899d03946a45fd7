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
// Also holds the process's private writable memory to `limits.most_data`.
void PrepareHeap(const RunLimits& limits = {});

// The memory the run may still take, read once when it starts, where the
// heap may already be gone: the smallest of what each limit leaves. A cgroup
// (version 2's memory.max and memory.high, version 1's
// memory.limit_in_bytes) leaves its limit less its usage, less the page
// cache of files not used lately, for the process's own group and each
// group above it; RLIMIT_AS and RLIMIT_DATA leave their soft limit less
// what the process maps already; the machine leaves MemAvailable (else free
// and buffer memory as sysinfo gives them). Nothing when no limit is known.
// Every file is read under `root`, "" for the running system: its own
// cgroup from /proc/self/cgroup, the hierarchies' mount points from
// /proc/self/mountinfo.
std::optional<std::uint64_t> MemoryBudget(std::string_view root);

// The process's resident bytes now, from /proc/self/statm.
std::optional<std::uint64_t> ResidentBytes();

// What the process holds when the budget is read.
struct Footprint {
  // Resident bytes.
  std::uint64_t resident = 0;
  // Private writable and stack bytes mapped, as RLIMIT_DATA counts them.
  std::uint64_t data = 0;
};

// The run's limits from its budget and what the process held when it was
// read. The data file, with the node list and path built from it, may take
// half of the budget, less what the run holds beside it: going further would
// have the kernel kill a process (this one, or another) rather than have an
// allocation fail, as nothing is refused on a machine that overcommits or in
// a cgroup. The other half is left for the search, the report and the
// picture, and for the rest of the machine. The whole process may grow by
// the budget, in resident bytes and in private memory mapped.
RunLimits LimitsOf(std::optional<std::uint64_t> budget, const Footprint& now);

// LimitsOf the running system's budget.
RunLimits MachineLimits();

// The bytes of the "MemAvailable:" line of /proc/meminfo's text, if it has
// one.
std::optional<std::uint64_t> MemAvailable(std::string_view meminfo);

}  // namespace runner
