// The search stage written the plain way, as a yardstick for loopcheck: a
// copy of the path tail per start, a fresh candidate per test, linear scans
// for every lookup and a write per line (line-buffered standard output). It
// prints the same test log and the same "Algorithm took" figure.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "graph/graph.h"
#include "main/duration.h"

namespace {

const graph::Node* FindNode(const graph::NodeList& nodes, std::uint64_t id) {
  for (const auto& node : nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

bool Contains(const std::vector<std::uint64_t>& list, std::uint64_t id) {
  for (const std::uint64_t item : list) {
    if (item == id) return true;
  }
  return false;
}

void PrintPath(const std::vector<std::uint64_t>& path) {
  std::printf("Path: ");
  for (const std::uint64_t id : path) {
    std::printf("%llu ", static_cast<unsigned long long>(id));
  }
  std::printf("\n");
}

bool Check(const graph::NodeList& nodes,
           const std::vector<std::uint64_t>& path) {
  if (path.back() != path.front()) return false;
  std::vector<std::uint64_t> used;
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const graph::Node* node = FindNode(nodes, path[k]);
    if (node == nullptr) {
      std::printf("There is no node with id that is found in path\n\n");
      return false;
    }
    if (Contains(used, node->id)) {
      std::printf("Point was used more then 1 time\n\n");
      return false;
    }
    if (!Contains(node->neighbors, path[k + 1])) {
      std::printf(
          "path list is not a complete / viable line to make a cicle\n\n");
      return false;
    }
    used.push_back(node->id);
  }
  return true;
}

std::vector<std::vector<std::uint64_t>> Search(const graph::NodeList& nodes,
                                               const graph::Path& path) {
  std::vector<std::vector<std::uint64_t>> result;
  if (path.size() < 3) return result;
  for (std::size_t i = 0; i + 3 <= path.size(); ++i) {
    const std::uint64_t current_node_id = path[i];
    const std::vector<std::uint64_t> tail(path.begin() + static_cast<long>(i),
                                          path.end());
    for (std::size_t u = 2; u < tail.size(); ++u) {
      std::vector<std::uint64_t> candidate(
          tail.begin(), tail.begin() + static_cast<long>(u + 1));
      candidate.push_back(current_node_id);
      std::printf("Testing ");
      PrintPath(candidate);
      if (Check(nodes, candidate)) {
        std::printf("Is A Good Loop \n\n");
        result.push_back(std::move(candidate));
      }
    }
  }
  return result;
}

}  // namespace

int main() {
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOLBF, sizeof buffer);
  auto data = graph::extractListData("./Data.txt");
  if (std::holds_alternative<graph::NumberError>(data)) return 101;
  const auto& file = std::get<graph::DataFile>(data);
  const auto now = std::chrono::steady_clock::now();
  const auto loops = Search(file.nodes, file.path);
  const auto elapsed =
      runner::ToElapsed(std::chrono::steady_clock::now() - now);
  std::printf("loops: %zu\nAlgorithm took %s.\n", loops.size(),
              runner::FormatDuration(elapsed).c_str());
  return 0;
}
