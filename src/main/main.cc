#include <csignal>

#include "main/memory.h"
#include "main/run.h"

int main() {
  const runner::RunLimits limits = runner::MachineLimits();
  runner::PrepareHeap(limits);
  // A closed pipe and a file-size limit must end the run through the
  // failed write (printing or saving the picture), with its diagnostic, not
  // kill the process by signal with nothing said.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return runner::Run(limits);
}
