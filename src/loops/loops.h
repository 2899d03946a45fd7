#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"

namespace loops {

// Loops in the order found; each ends with its first identifier.
using LoopList = std::vector<graph::Path>;

// Receives the test log one candidate entry at a time. An entry is the
// concatenation of its pieces and holds whole lines only, so it may leave in
// one write; pieces let the search hand out slices of text it already holds.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void WriteEntry(std::span<const std::string_view> pieces) = 0;
};

// Tries every stretch of at least three consecutive path elements, closed
// back to its first element, logging each candidate and its outcome; returns
// the candidates that are loops of the graph.
LoopList getAllValidLoops(const graph::NodeList& nodeList,
                          std::span<const std::uint64_t> mainGrandine,
                          LogSink& log);

// The same search the straightforward way: a fresh candidate per test,
// validated by checkIfLoopIsCorrect, its whole log appended to `log`. Slow
// (linear scans per candidate); the reference the indexed search must equal.
LoopList PlainLoopSearch(const graph::NodeList& nodeList,
                         std::span<const std::uint64_t> mainGrandine,
                         std::string& log);

// Validates one candidate by walking it through the graph; logs at most one
// failure message (the whole candidate entry is the caller's).
bool checkIfLoopIsCorrect(const graph::NodeList& nodeList,
                          std::span<const std::uint64_t> pathList,
                          std::string& log);

// The first node in list order with this id, or null.
const graph::Node* find_node_by_id(const graph::NodeList& nodeList,
                                   std::uint64_t id);

bool isNotInList(std::uint64_t tryingToFind,
                 std::span<const std::uint64_t> listOfNeighb);

// Appends the candidate's "Path: " line.
void _TestingPrint(std::span<const std::uint64_t> pathList, std::string& log);

// One report line for a loop.
std::string generate_text_to_output(std::span<const std::uint64_t> path_list,
                                    bool is_loop_viable);

// The heading and one line per loop.
std::string generate_full_list_to_output(const LoopList& list);

// Appends the decimal form of `value`.
void AppendDecimal(std::string& out, std::uint64_t value);

// Fixed texts of the test log.
inline constexpr std::string_view kTesting = "Testing ";
inline constexpr std::string_view kGoodLoop = "Is A Good Loop \n\n";
inline constexpr std::string_view kNoNode =
    "There is no node with id that is found in path\n\n";
inline constexpr std::string_view kUsedTwice =
    "Point was used more then 1 time\n\n";
inline constexpr std::string_view kNotLinked =
    "path list is not a complete / viable line to make a cicle\n\n";

}  // namespace loops
