// The search stage written the plain way, as a yardstick: a copy of the path
// tail per start, a fresh candidate per test, linear scans for every lookup and
// stdio output (line-buffered by the caller, so a write per line).
#include "plain_search.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Gives the first match in list order, so with repeated ids the earliest node wins, and null when
// none matches. The pointer leads into `nodes` and holds only while that list is unchanged.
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

void PrintPath(const std::vector<std::uint64_t>& path, std::FILE* out) {
  std::fputs("Path: ", out);
  for (const std::uint64_t id : path) {
    std::fprintf(out, "%llu ", static_cast<unsigned long long>(id));
  }
  std::fputs("\n", out);
}

// Needs a non-empty path; PlainSearch passes at least four ids, with the start at both ends. The
// first failing step decides which reason is logged.
bool Check(const graph::NodeList& nodes, const std::vector<std::uint64_t>& path,
           std::FILE* out) {
  if (path.back() != path.front()) return false;
  std::vector<std::uint64_t> used;
  // Stops before the closing id, which repeats the first and would otherwise count as a reused
  // point.
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const graph::Node* node = FindNode(nodes, path[k]);
    if (node == nullptr) {
      std::fputs("There is no node with id that is found in path\n\n", out);
      return false;
    }
    // Tested before the link, so a step that fails both ways is logged as reuse.
    if (Contains(used, node->id)) {
      std::fputs("Point was used more then 1 time\n\n", out);
      return false;
    }
    if (!Contains(node->neighbors, path[k + 1])) {
      std::fputs(
          "path list is not a complete / viable line to make a cicle\n\n", out);
      return false;
    }
    used.push_back(node->id);
  }
  return true;
}

}  // namespace

std::vector<graph::Path> PlainSearch(const graph::NodeList& nodes,
                                     const graph::Path& path, std::FILE* out) {
  std::vector<graph::Path> result;
  if (path.size() < 3) return result;
  for (std::size_t i = 0; i + 3 <= path.size(); ++i) {
    const std::uint64_t current_node_id = path[i];
    const std::vector<std::uint64_t> tail(path.begin() + static_cast<long>(i),
                                          path.end());
    // Starting at 2 puts three ids before the closing one. For path 1 2 3 1 the candidates are 1 2
    // 3 1, then 1 2 3 1 1, then 2 3 1 2 from the next start.
    for (std::size_t u = 2; u < tail.size(); ++u) {
      std::vector<std::uint64_t> candidate(
          tail.begin(), tail.begin() + static_cast<long>(u + 1));
      candidate.push_back(current_node_id);
      std::fputs("Testing ", out);
      PrintPath(candidate, out);
      if (Check(nodes, candidate, out)) {
        std::fputs("Is A Good Loop \n\n", out);
        result.push_back(std::move(candidate));
      }
    }
  }
  return result;
}
