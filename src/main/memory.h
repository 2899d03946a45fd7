#pragma once

namespace runner {

// Sets the allocator up for one short run. Memory touched for the first
// time costs far more than reusing it, page by page and most of all on
// virtual machines, so the heap grows in large steps backed by huge pages
// where the system allows them, large blocks come from it too, and freed
// memory stays for reuse instead of going back to the system.
void PrepareHeap();

}  // namespace runner
