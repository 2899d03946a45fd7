#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace graph {

// One graph node as its data-file line declares it. Several nodes may share an
// id; neighbours keep file order and duplicates, and may name undeclared ids.
struct Node {
  std::uint64_t id = 0;
  std::vector<std::uint64_t> neighbors;

  friend bool operator==(const Node&, const Node&) = default;
};

// Nodes in file order; the list owns them.
using NodeList = std::vector<Node>;
// The path searched for loops; possibly empty.
using Path = std::vector<std::uint64_t>;

// Why a number piece of the data file is malformed, decided by the first
// offending position of the piece.
enum class NumberError { kEmpty, kInvalidDigit, kTooLarge };

// Human-readable kind, used in the stop message.
std::string_view Describe(NumberError error);

// What a data file holds: the node list and the main path.
struct DataFile {
  NodeList nodes;
  Path path;
};

// Parses one number piece: one or more ASCII digits, optionally after a
// single '+', at most 18446744073709551615.
std::variant<std::uint64_t, NumberError> ParseNumber(std::string_view piece);

// The whole file as UTF-8 text, or "not ok" when it cannot be read as such
// (missing, a directory, unreadable, not valid UTF-8). Memory that cannot be
// had for it throws std::bad_alloc, as every allocation of the reading does.
std::string readFileString(const std::string& file_path);

// One node line: the id before the first colon, the comma-separated
// neighbours up to the second colon.
std::variant<Node, NumberError> extractNodeFromData(std::string_view line);

// One path line: comma-separated identifiers.
std::variant<Path, NumberError> extractPathFromData(std::string_view line);

// Reads and classifies every line of the file; the first malformed number
// ends the reading with its error. A file of more than `most_bytes` throws
// std::bad_alloc, as memory that runs out does (support::FileBytes).
std::variant<DataFile, NumberError> extractListData(
    const std::string& file_path, std::size_t most_bytes);

// The same over text already in memory (what extractListData does after
// reading the file).
std::variant<DataFile, NumberError> ParseDataText(std::string_view text);

}  // namespace graph
