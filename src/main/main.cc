#include <csignal>

#include "main/memory.h"
#include "main/run.h"

int main() {
  runner::PrepareHeap();
  // A closed pipe must end the run through the printing failure, not kill
  // the process by signal.
  std::signal(SIGPIPE, SIG_IGN);
  return runner::Run();
}
