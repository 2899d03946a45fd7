#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "graph/graph.h"
#include "support/file_bytes.h"

namespace graph {
namespace {

constexpr std::string_view kNotOk = "not ok";

// The file's content when it reads whole as UTF-8 text; it lives in `file`.
std::optional<std::string_view> ReadText(const std::string& file_path,
                                         std::size_t most_bytes,
                                         support::FileBytes& file) {
  if (file.ReadUtf8Text(file_path, most_bytes)) return std::nullopt;
  return file.text();
}

// A malformed piece, still pointing into the text it was cut from, so that
// its place is worked out only once it is known to be needed.
struct BadPiece {
  std::string_view piece;
  NumberFault fault;
};

// Where `bad` stands in `text`, which holds it. Counting the lines before it
// is left to here, off the path of a file that reads well.
NumberError Locate(std::string_view text, const BadPiece& bad) {
  const auto before = static_cast<std::size_t>(bad.piece.data() - text.data());
  const std::string_view head = text.substr(0, before);
  const std::size_t line_start = head.rfind('\n') + 1;  // 0 on the first line
  NumberError error;
  error.kind = bad.fault.kind;
  error.line =
      static_cast<std::uint64_t>(std::count(head.begin(), head.end(), '\n')) +
      1;
  error.column = std::uint64_t{before - line_start} + bad.fault.offset + 1;
  error.field = std::string(bad.piece.substr(0, kShownFieldBytes));
  error.field_size = bad.piece.size();
  return error;
}

// Splits at every separator, handing each piece to `visit`; stops at the
// first piece `visit` rejects and returns its error.
template <typename Visit>
std::optional<BadPiece> ForEachPiece(std::string_view text, char separator,
                                     Visit visit) {
  for (;;) {
    const std::size_t cut = text.find(separator);
    if (auto error = visit(text.substr(0, cut))) return error;
    if (cut == std::string_view::npos) return std::nullopt;
    text.remove_prefix(cut + 1);
  }
}

// One number piece, or why it is malformed.
std::optional<BadPiece> ReadNumber(std::string_view piece, std::uint64_t& out) {
  const auto parsed = ParseNumber(piece);
  if (const auto* fault = std::get_if<NumberFault>(&parsed)) {
    return BadPiece{piece, *fault};
  }
  out = std::get<std::uint64_t>(parsed);
  return std::nullopt;
}

// Parses comma-separated identifiers, appending them to `out`.
std::optional<BadPiece> ReadList(std::string_view text, Path& out) {
  return ForEachPiece(text, ',', [&out](std::string_view piece) {
    std::uint64_t value = 0;
    auto error = ReadNumber(piece, value);
    if (!error) out.push_back(value);
    return error;
  });
}

std::optional<BadPiece> ReadNode(std::string_view line, Node& node) {
  const std::size_t colon = line.find(':');
  if (auto error = ReadNumber(line.substr(0, colon), node.id)) return error;
  std::string_view rest = colon == std::string_view::npos
                              ? std::string_view()
                              : line.substr(colon + 1);
  rest = rest.substr(0, rest.find(':'));
  // Exactly the room needed: a graph of millions of nodes keeps every list.
  node.neighbors.reserve(
      static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ',')) + 1);
  return ReadList(rest, node.neighbors);
}

}  // namespace

std::string readFileString(const std::string& file_path) {
  support::FileBytes file;
  return std::string(
      ReadText(file_path, std::numeric_limits<std::size_t>::max(), file)
          .value_or(kNotOk));
}

std::variant<Node, NumberError> extractNodeFromData(std::string_view line) {
  Node node;
  if (const auto error = ReadNode(line, node)) return Locate(line, *error);
  return node;
}

std::variant<Path, NumberError> extractPathFromData(std::string_view line) {
  Path path;
  if (const auto error = ReadList(line, path)) return Locate(line, *error);
  return path;
}

std::variant<DataFile, NumberError> ParseDataText(std::string_view text) {
  DataFile data;
  // Room for a node on every line, so that the list is never copied while it
  // grows: a list of millions would hold its old and new copies at once.
  data.nodes.reserve(
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  const auto error = ForEachPiece(
      text, '\n', [&data](std::string_view line) -> std::optional<BadPiece> {
        if (line.find(':') != std::string_view::npos) {
          Node node;
          if (auto failed = ReadNode(line, node)) return failed;
          data.nodes.push_back(std::move(node));
        } else if (line.find(',') != std::string_view::npos) {
          Path path;
          if (auto failed = ReadList(line, path)) return failed;
          data.path = std::move(path);
        }
        return std::nullopt;
      });
  if (error) return Locate(text, *error);
  return data;
}

// Parses the bytes where they were read rather than a copy of them, which
// is what readFileString would hand back; the outcome is the same.
std::variant<DataFile, NumberError> extractListData(
    const std::string& file_path, std::size_t most_bytes) {
  support::FileBytes file;
  return ParseDataText(ReadText(file_path, most_bytes, file).value_or(kNotOk));
}

}  // namespace graph
