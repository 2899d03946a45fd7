// The plain search as a whole program: reads Data.txt, prints the same test
// log and the same "Algorithm took" figure as loopcheck, each entry in one
// write as loopcheck does, so that only the search differs.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <variant>

#include "graph/graph.h"
#include "loops/reference.h"
#include "main/console.h"
#include "main/duration.h"

int main() {
  auto data = graph::extractListData("./Data.txt", SIZE_MAX);
  if (std::holds_alternative<graph::NumberError>(data)) return 101;
  const auto& file = std::get<graph::DataFile>(data);
  runner::Console console(STDOUT_FILENO);
  runner::ConsoleLog log(console);
  const auto now = std::chrono::steady_clock::now();
  const auto loops = loops::PlainLoopSearch(file.nodes, file.path, log);
  const auto elapsed =
      runner::ToElapsed(std::chrono::steady_clock::now() - now);
  if (log.failure()) return 101;
  std::printf("loops: %zu\nAlgorithm took %s.\n", loops.size(),
              runner::FormatDuration(elapsed).c_str());
  return 0;
}
