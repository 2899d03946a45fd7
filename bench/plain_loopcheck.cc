// The plain search as a whole program: reads Data.txt, prints the same test
// log and the same "Algorithm took" figure as loopcheck, with a write per line.
#include <chrono>
#include <cstdio>
#include <variant>

#include "graph/graph.h"
#include "main/duration.h"
#include "plain_search.h"

int main() {
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOLBF, sizeof buffer);
  auto data = graph::extractListData("./Data.txt");
  if (std::holds_alternative<graph::NumberError>(data)) return 101;
  const auto& file = std::get<graph::DataFile>(data);
  const auto now = std::chrono::steady_clock::now();
  const auto loops = PlainSearch(file.nodes, file.path, stdout);
  const auto elapsed =
      runner::ToElapsed(std::chrono::steady_clock::now() - now);
  std::printf("loops: %zu\nAlgorithm took %s.\n", loops.size(),
              runner::FormatDuration(elapsed).c_str());
  return 0;
}
