/*
 * Tries each stretch of three or more path elements by building a closed copy, writing its log
 * line and walking it node by node. The walk appends its own failure text to the entry, and the
 * search adds the success text. The finished entry goes to the sink before the loop is kept, so a
 * refusal drops that loop and ends the search.
 */
#include "loops/reference.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace loops {

std::optional<graph::Node> find_node_by_id(const graph::NodeList& nodeList,
                                           std::uint64_t id) {
  for (const graph::Node node : nodeList) {
    if (node.id == id) return node;
  }
  return std::nullopt;
}

bool isNotInList(std::uint64_t tryingToFind,
                 std::span<const std::uint64_t> listOfNeighb) {
  return std::find(listOfNeighb.begin(), listOfNeighb.end(), tryingToFind) ==
         listOfNeighb.end();
}

void _TestingPrint(std::span<const std::uint64_t> pathList, std::string& log) {
  log += "Path: ";
  for (const std::uint64_t id : pathList) {
    AppendDecimal(log, id);
    log += ' ';
  }
  log += '\n';
}

bool checkIfLoopIsCorrect(const graph::NodeList& nodeList,
                          std::span<const std::uint64_t> pathList,
                          std::string& log) {
  // The empty test must come first, because front() and back() need an element.
  if (pathList.empty() || pathList.back() != pathList.front()) return false;
  std::vector<std::uint64_t> alreadyUsedNodeList;
  // The closing element is read as the next identifier but not visited as a node; visiting it
  // would report each closed loop as used twice.
  for (std::size_t k = 0; k + 1 < pathList.size(); ++k) {
    const std::uint64_t nextNodeId = pathList[k + 1];
    const auto currentNode = find_node_by_id(nodeList, pathList[k]);
    if (!currentNode) {
      log += kNoNode;
      return false;
    }
    // The order of the three checks picks the message when several would apply, and Step in
    // loops.cc keeps the same order.
    if (!isNotInList(currentNode->id, alreadyUsedNodeList)) {
      log += kUsedTwice;
      return false;
    }
    if (isNotInList(nextNodeId, currentNode->neighbors)) {
      log += kNotLinked;
      return false;
    }
    alreadyUsedNodeList.push_back(currentNode->id);
  }
  return true;
}

LoopList PlainLoopSearch(const graph::NodeList& nodeList,
                         std::span<const std::uint64_t> mainGrandine,
                         LogSink& log) {
  LoopList result;
  std::string entry;
  // Adding to `i` avoids the unsigned wrap that size() - 3 would give for a path of two.
  for (std::size_t i = 0; i + 3 <= mainGrandine.size(); ++i) {
    for (std::size_t end = i + 2; end < mainGrandine.size(); ++end) {
      const auto stretch = mainGrandine.subspan(i, end + 1 - i);
      graph::Path loopToCheck(stretch.begin(), stretch.end());
      loopToCheck.push_back(mainGrandine[i]);
      // Assigning drops the previous candidate's text, so each entry starts fresh.
      entry.assign(kTesting);
      _TestingPrint(loopToCheck, entry);
      const bool good = checkIfLoopIsCorrect(nodeList, loopToCheck, entry);
      if (good) entry += kGoodLoop;
      const std::string_view pieces[] = {entry};
      if (!log.WriteEntry(pieces)) return result;
      if (good) result.push_back(std::move(loopToCheck));
    }
  }
  return result;
}

LoopList PlainLoopSearch(const graph::NodeList& nodeList,
                         std::span<const std::uint64_t> mainGrandine,
                         std::string& log) {
  // StringLog accepts every entry, so this form runs through all candidates.
  StringLog whole;
  LoopList result = PlainLoopSearch(nodeList, mainGrandine, whole);
  log += whole.text;
  return result;
}

bool StringLog::WriteEntry(std::span<const std::string_view> pieces) {
  for (const std::string_view piece : pieces) text += piece;
  ++entries;
  return true;
}

}  // namespace loops
