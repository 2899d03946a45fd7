#pragma once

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

}  // namespace runner
