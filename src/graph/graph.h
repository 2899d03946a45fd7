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
// neighbours up to the second colon. An error counts the line as line 1.
std::variant<Node, NumberError> extractNodeFromData(std::string_view line);

// One path line: comma-separated identifiers. An error counts the line as
// line 1.
std::variant<Path, NumberError> extractPathFromData(std::string_view line);

// Reads and classifies every line of the file; the first malformed number
// ends the reading with its error and its place in the file. A file of
// more than `most_bytes` throws std::bad_alloc, as memory that runs out does
// (support::FileBytes).
std::variant<DataFile, NumberError> extractListData(
    const std::string& file_path, std::size_t most_bytes);

// The same over text already in memory (what extractListData does after
// reading the file).
std::variant<DataFile, NumberError> ParseDataText(std::string_view text);

}  // namespace graph
