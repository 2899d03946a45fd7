#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/page_array.h"

namespace graph {

// One graph node as its data-file line declares it: its id and a view of
// its neighbours, which the node list holds. Several nodes may share an id;
// neighbours keep file order and duplicates, and may name undeclared ids.
struct Node {
  std::uint64_t id = 0;
  std::span<const std::uint64_t> neighbors;

  friend bool operator==(const Node& a, const Node& b) {
    return a.id == b.id && std::ranges::equal(a.neighbors, b.neighbors);
  }
};

// Nodes in file order; the list owns them. Every node's neighbours stand
// in one array shared by all nodes, and each node keeps only its id and
// where its neighbours end: 24 bytes for a node of one neighbour, where a
// node with a vector of its own took 32 in the list and a heap block of
// 32. A node handed out stays valid until the list changes.
class NodeList {
 public:
  // A node as code writes it down: {1, {2, 3}}.
  using Literal =
      std::pair<std::uint64_t, std::initializer_list<std::uint64_t>>;

  // Hands out the nodes in list order.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Node;

    Iterator() = default;
    Node operator*() const { return list_->At(index_, start_); }
    Iterator& operator++() {
      start_ = list_->entries_[index_].end;
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.index_ == b.index_;
    }

   private:
    friend class NodeList;
    Iterator(const NodeList* list, std::size_t index, std::size_t start)
        : list_(list), index_(index), start_(start) {}
    const NodeList* list_ = nullptr;
    std::size_t index_ = 0;
    std::size_t start_ = 0;  // where the node's neighbours begin
  };
  using iterator = Iterator;
  using const_iterator = Iterator;
  using value_type = Node;

  NodeList() = default;
  NodeList(std::initializer_list<Literal> nodes);

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] Node operator[](std::size_t i) const {
    return At(i, i == 0 ? 0 : entries_[i - 1].end);
  }
  [[nodiscard]] Iterator begin() const { return {this, 0, 0}; }
  [[nodiscard]] Iterator end() const { return {this, size(), 0}; }

  // Appends a node with these neighbours.
  void push_back(std::uint64_t id, std::span<const std::uint64_t> neighbors);
  void push_back(const Literal& node) {
    push_back(node.first, {node.second.begin(), node.second.size()});
  }

  // Building a node in place, as the reader does: its neighbours one by
  // one, then the node, whose neighbours are those added since the node
  // before it.
  void AddNeighbor(std::uint64_t neighbor) { neighbors_.push_back(neighbor); }
  void AddNode(std::uint64_t id) {
    entries_.push_back({id, neighbors_.size()});
  }
  // Drops the neighbours added since the last node.
  void AbandonNode() {
    neighbors_.SetSize(entries_.empty() ? 0 : entries_.back().end);
  }

  // Gives back the memory of the neighbours of the nodes before `node`, for
  // a reader going through the list once that needs them no more: a
  // mebibyte at a time (PageArray::ForgetBefore), and they read as zeros.
  // REQUIRES: node <= size().
  void ForgetNeighborsBefore(std::size_t node) {
    if (node > 0) neighbors_.ForgetBefore(entries_[node - 1].end);
  }
  // The same for the nodes before `node` whole, their ids too.
  void ForgetNodesBefore(std::size_t node) {
    ForgetNeighborsBefore(node);
    entries_.ForgetBefore(node);
  }

  // The memory the list holds, and what it would hold after room for
  // `nodes` more nodes with `neighbors` more neighbours, which Reserve
  // makes; appends within that room take no memory.
  [[nodiscard]] std::size_t capacity_bytes() const {
    return entries_.capacity_bytes() + neighbors_.capacity_bytes();
  }
  [[nodiscard]] std::size_t BytesAfterReserve(std::size_t nodes,
                                              std::size_t neighbors) const;
  void Reserve(std::size_t nodes, std::size_t neighbors);

  friend bool operator==(const NodeList& a, const NodeList& b);

 private:
  struct Entry {
    std::uint64_t id;
    std::uint64_t end;  // one past the node's last neighbour
  };
  Node At(std::size_t i, std::size_t start) const {
    const Entry& entry = entries_[i];
    return {entry.id, neighbors_.view().subspan(start, entry.end - start)};
  }

  support::PageArray<Entry> entries_;
  support::PageArray<std::uint64_t> neighbors_;
};

// The path searched for loops; possibly empty.
using Path = std::vector<std::uint64_t>;

// Why a number piece of the data file is malformed, decided by the first
// offending position of the piece.
enum class NumberKind { kEmpty, kInvalidDigit, kTooLarge };

// Human-readable kind, the end of the stop message.
std::string_view Describe(NumberKind kind);

// A malformed piece: its kind and the offending position, in bytes from the
// piece's start (0 for an empty piece, 1 after a lone '+', else the byte
// that is not a digit or the digit that takes the value past the limit).
struct NumberFault {
  NumberKind kind = NumberKind::kEmpty;
  std::size_t offset = 0;

  friend bool operator==(const NumberFault&, const NumberFault&) = default;
};

// How much of a malformed field its error keeps and its message shows:
// enough to recognise it, while a field as long as the line of a 60 MB file
// makes no message as long.
inline constexpr std::size_t kShownFieldBytes = 40;

// A malformed number of the data file and where it stands. Counted in 64
// bits, so a file of any size counts right.
struct NumberError {
  NumberKind kind = NumberKind::kEmpty;
  // 1-based; the line feeds before the field, plus one.
  std::uint64_t line = 0;
  // 1-based, in bytes from the line's start, of the offending position.
  std::uint64_t column = 0;
  // The field as cut at its comma, colon or line end: its first
  // kShownFieldBytes bytes, and its whole size.
  std::string field;
  std::uint64_t field_size = 0;

  friend bool operator==(const NumberError&, const NumberError&) = default;
};

// The stop message: 'Malformed number in the data file at line L, column C
// ("FIELD"): KIND', the field escaped where its bytes are not printable
// ASCII and cut after kShownFieldBytes bytes.
std::string Describe(const NumberError& error);

// What a data file holds: the node list and the main path.
struct DataFile {
  NodeList nodes;
  Path path;
};

// Parses one number piece: one or more ASCII digits, optionally after a
// single '+', at most 18446744073709551615.
std::variant<std::uint64_t, NumberFault> ParseNumber(std::string_view piece);

// The whole file as UTF-8 text, or "not ok" when it cannot be read as such
// (missing, a directory, unreadable, not valid UTF-8). Memory that cannot be
// had for it throws std::bad_alloc, as every allocation of the reading does.
std::string readFileString(const std::string& file_path);

// One node line: the id before the first colon, the comma-separated
// neighbours up to the second colon, appended to `nodes` as a node. An
// error leaves `nodes` as it was and counts the line as line 1.
std::optional<NumberError> extractNodeFromData(std::string_view line,
                                               NodeList& nodes);

// One path line: comma-separated identifiers. An error counts the line as
// line 1.
std::variant<Path, NumberError> extractPathFromData(std::string_view line);

// Reads and classifies every line of the file; the first malformed number
// ends the reading with its error and its place in the file, and a file
// that is not UTF-8 text reads as "not ok" whatever it holds. A file of
// more than `most_bytes` throws std::bad_alloc, as memory that runs out
// does, and so does one whose node list and paths, with the file's bytes
// still held (the line being read), would take more than `most_bytes`.
std::variant<DataFile, NumberError> extractListData(
    const std::string& file_path, std::size_t most_bytes);

// The same over text already in memory, without a bound.
std::variant<DataFile, NumberError> ParseDataText(std::string_view text);

}  // namespace graph
