#pragma once

// The loop search written the plain way, kept beside the program rather than
// in it: the tests, the fuzz targets and the benchmarks hold the indexed
// search of loops.h against it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "loops/loops.h"

namespace loops {

// The search the straightforward way: a fresh candidate per test, validated
// by checkIfLoopIsCorrect with linear scans, each candidate's entry handed
// to `log` whole once it is complete. Slow; what getAllValidLoops must
// equal, entry for entry and loop for loop.
LoopList PlainLoopSearch(const graph::NodeList& nodeList,
                         std::span<const std::uint64_t> mainGrandine,
                         LogSink& log);

// The same, appending the whole log to `log`.
LoopList PlainLoopSearch(const graph::NodeList& nodeList,
                         std::span<const std::uint64_t> mainGrandine,
                         std::string& log);

// Validates one candidate by walking it through the graph; logs at most one
// failure message (the whole candidate entry is the caller's).
bool checkIfLoopIsCorrect(const graph::NodeList& nodeList,
                          std::span<const std::uint64_t> pathList,
                          std::string& log);

// The first node in list order with this id, if any.
std::optional<graph::Node> find_node_by_id(const graph::NodeList& nodeList,
                                           std::uint64_t id);

// True when `tryingToFind` does not occur in `listOfNeighb`. The negative
// form is the one the walk asks twice: a next node that is not among the
// neighbours breaks the loop, while a node that is not yet among the used
// ones may be visited.
bool isNotInList(std::uint64_t tryingToFind,
                 std::span<const std::uint64_t> listOfNeighb);

// Appends the candidate's "Path: " line.
void _TestingPrint(std::span<const std::uint64_t> pathList, std::string& log);

// A log kept whole in memory, with the number of entries it took.
class StringLog final : public LogSink {
 public:
  bool WriteEntry(std::span<const std::string_view> pieces) override;

  std::string text;
  int entries = 0;
};

}  // namespace loops
