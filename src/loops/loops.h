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
  // False when the log can take nothing more (its output failed); the
  // search then ends at once, its result incomplete.
  [[nodiscard]] virtual bool WriteEntry(
      std::span<const std::string_view> pieces) = 0;
};

// Tries every stretch of at least three consecutive path elements, closed
// back to its first element, logging each candidate and its outcome; returns
// the candidates that are loops of the graph.
//
// A run can try millions of candidates, so this does not walk each one the
// plain way (a fresh copy, linear scans of the node list): it indexes the
// path once and carries each start's walk from one length to the next.
// Its log and its loops must equal those of PlainLoopSearch (reference.h),
// which the tests and the fuzz target check.
LoopList getAllValidLoops(const graph::NodeList& nodeList,
                          std::span<const std::uint64_t> mainGrandine,
                          LogSink& log);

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
