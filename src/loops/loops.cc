#include "loops/loops.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace loops {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

enum class Outcome : std::uint8_t { kGood, kNoNode, kUsedTwice, kNotLinked };

std::string_view OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kGood:
      return kGoodLoop;
    case Outcome::kNoNode:
      return kNoNode;
    case Outcome::kUsedTwice:
      return kUsedTwice;
    case Outcome::kNotLinked:
      return kNotLinked;
  }
  return {};
}

// Everything the walk of a candidate asks, answered once per path position
// so that each candidate costs constant time besides its log entry. Path
// identifiers are renamed to dense indices; only links between path
// identifiers can ever be asked about.
class PathIndex {
 public:
  PathIndex(const graph::NodeList& nodeList,
            std::span<const std::uint64_t> path)
      : dense_(path.size()), previous_(path.size(), kNone) {
    std::unordered_map<std::uint64_t, std::uint32_t> dense_of;
    dense_of.reserve(path.size());
    for (std::size_t j = 0; j < path.size(); ++j) {
      const auto [it, added] = dense_of.try_emplace(
          path[j], static_cast<std::uint32_t>(dense_of.size()));
      dense_[j] = it->second;
    }
    count_ = static_cast<std::uint32_t>(dense_of.size());
    // The last position seen of each dense id gives each position the
    // previous occurrence of its identifier.
    std::vector<std::uint32_t> last(count_, kNone);
    for (std::size_t j = 0; j < path.size(); ++j) {
      previous_[j] = last[dense_[j]];
      last[dense_[j]] = static_cast<std::uint32_t>(j);
    }
    // Lookups by id take the first node in list order.
    has_node_.assign(count_, false);
    std::vector<graph::Node> node_of(count_);
    for (const graph::Node node : nodeList) {
      const auto it = dense_of.find(node.id);
      if (it == dense_of.end() || has_node_[it->second]) continue;
      node_of[it->second] = node;
      has_node_[it->second] = true;
    }
    BuildLinks(node_of, dense_of);
  }

  bool HasNode(std::size_t j) const { return has_node_[dense_[j]]; }
  // Whether the identifier at j also stands somewhere in [start, j).
  bool SeenSince(std::size_t j, std::size_t start) const {
    return previous_[j] != kNone && previous_[j] >= start;
  }
  // Whether the node of position `from` links to the identifier at `to`.
  bool Links(std::size_t from, std::size_t to) const {
    const std::uint64_t key =
        static_cast<std::uint64_t>(dense_[from]) * count_ + dense_[to];
    if (use_matrix_) return (matrix_[key >> 6] >> (key & 63)) & 1U;
    return link_set_.contains(key);
  }

 private:
  void BuildLinks(
      const std::vector<graph::Node>& node_of,
      const std::unordered_map<std::uint64_t, std::uint32_t>& dense_of) {
    // A bit matrix while it stays small; a hash set for huge paths.
    constexpr std::uint64_t kMatrixLimit = 1ULL << 26;
    const std::uint64_t cells = static_cast<std::uint64_t>(count_) * count_;
    use_matrix_ = cells <= kMatrixLimit;
    if (use_matrix_) matrix_.assign((cells + 63) / 64, 0);
    for (std::uint32_t from = 0; from < count_; ++from) {
      if (!has_node_[from]) continue;
      for (const std::uint64_t neighbor : node_of[from].neighbors) {
        const auto it = dense_of.find(neighbor);
        if (it == dense_of.end()) continue;
        const std::uint64_t key =
            static_cast<std::uint64_t>(from) * count_ + it->second;
        if (use_matrix_) {
          matrix_[key >> 6] |= 1ULL << (key & 63);
        } else {
          link_set_.insert(key);
        }
      }
    }
  }

  std::vector<std::uint32_t> dense_;
  std::vector<std::uint32_t> previous_;
  std::vector<bool> has_node_;
  std::uint32_t count_ = 0;
  bool use_matrix_ = true;
  std::vector<std::uint64_t> matrix_;
  std::unordered_set<std::uint64_t> link_set_;
};

// The walk's verdict at position j of a candidate starting at `start`, when
// the walk goes on to position `next`.
Outcome Step(const PathIndex& index, std::size_t start, std::size_t j,
             std::size_t next) {
  if (!index.HasNode(j)) return Outcome::kNoNode;
  if (index.SeenSince(j, start)) return Outcome::kUsedTwice;
  if (!index.Links(j, next)) return Outcome::kNotLinked;
  return Outcome::kGood;
}

// Every identifier of the path in decimal with its trailing blank, back to
// back, so a candidate's "Path: " line is one slice of it.
struct PathText {
  explicit PathText(std::span<const std::uint64_t> path) {
    starts.reserve(path.size() + 1);
    text.reserve(path.size() * 4);
    for (const std::uint64_t id : path) {
      starts.push_back(text.size());
      AppendDecimal(text, id);
      text += ' ';
    }
    starts.push_back(text.size());
  }
  std::string_view Slice(std::size_t first, std::size_t end) const {
    return std::string_view(text).substr(starts[first],
                                         starts[end] - starts[first]);
  }
  std::string text;
  std::vector<std::size_t> starts;
};

}  // namespace

LoopList getAllValidLoops(const graph::NodeList& nodeList,
                          std::span<const std::uint64_t> mainGrandine,
                          LogSink& log) {
  LoopList result;
  const std::size_t n = mainGrandine.size();
  if (n < 3) return result;
  const PathIndex index(nodeList, mainGrandine);
  const PathText words(mainGrandine);
  static constexpr std::string_view kHead = "Testing Path: ";
  std::string tail;
  for (std::size_t i = 0; i + 3 <= n; ++i) {
    // The walk over positions i .. i+u-1 is shared by every longer candidate
    // of this start, so its first failure is carried along.
    Outcome prefix = Step(index, i, i, i + 1);
    if (prefix == Outcome::kGood) prefix = Step(index, i, i + 1, i + 2);
    for (std::size_t end = i + 2; end < n; ++end) {
      const Outcome outcome =
          prefix != Outcome::kGood ? prefix : Step(index, i, end, i);
      tail.assign(words.Slice(i, i + 1));
      tail += '\n';
      tail += OutcomeText(outcome);
      const std::string_view pieces[] = {kHead, words.Slice(i, end + 1), tail};
      if (!log.WriteEntry(pieces)) return result;
      if (outcome == Outcome::kGood) {
        const auto stretch = mainGrandine.subspan(i, end + 1 - i);
        graph::Path& loop = result.emplace_back(stretch.begin(), stretch.end());
        loop.push_back(mainGrandine[i]);
      }
      if (prefix == Outcome::kGood && end + 1 < n) {
        prefix = Step(index, i, end, end + 1);
      }
    }
  }
  return result;
}

}  // namespace loops
