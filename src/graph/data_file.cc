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

// Splits at every separator, handing each piece to `visit`; stops at the
// first piece `visit` rejects and returns its error.
template <typename Visit>
std::optional<NumberError> ForEachPiece(std::string_view text, char separator,
                                        Visit visit) {
  for (;;) {
    const std::size_t cut = text.find(separator);
    if (auto error = visit(text.substr(0, cut))) return error;
    if (cut == std::string_view::npos) return std::nullopt;
    text.remove_prefix(cut + 1);
  }
}

// Parses comma-separated identifiers, appending them to `out`.
std::optional<NumberError> ParseList(std::string_view text, Path& out) {
  return ForEachPiece(
      text, ',', [&out](std::string_view piece) -> std::optional<NumberError> {
        const auto parsed = ParseNumber(piece);
        if (const auto* error = std::get_if<NumberError>(&parsed)) {
          return *error;
        }
        out.push_back(std::get<std::uint64_t>(parsed));
        return std::nullopt;
      });
}

}  // namespace

std::string readFileString(const std::string& file_path) {
  support::FileBytes file;
  return std::string(
      ReadText(file_path, std::numeric_limits<std::size_t>::max(), file)
          .value_or(kNotOk));
}

std::variant<Node, NumberError> extractNodeFromData(std::string_view line) {
  const std::size_t colon = line.find(':');
  Node node;
  const auto id = ParseNumber(line.substr(0, colon));
  if (const auto* error = std::get_if<NumberError>(&id)) return *error;
  node.id = std::get<std::uint64_t>(id);
  std::string_view rest = colon == std::string_view::npos
                              ? std::string_view()
                              : line.substr(colon + 1);
  rest = rest.substr(0, rest.find(':'));
  // Exactly the room needed: a graph of millions of nodes keeps every list.
  node.neighbors.reserve(
      static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ',')) + 1);
  if (auto error = ParseList(rest, node.neighbors)) return *error;
  return node;
}

std::variant<Path, NumberError> extractPathFromData(std::string_view line) {
  Path path;
  if (auto error = ParseList(line, path)) return *error;
  return path;
}

std::variant<DataFile, NumberError> ParseDataText(std::string_view text) {
  DataFile data;
  // Room for a node on every line, so that the list is never copied while it
  // grows: a list of millions would hold its old and new copies at once.
  data.nodes.reserve(
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  const auto error = ForEachPiece(
      text, '\n', [&data](std::string_view line) -> std::optional<NumberError> {
        if (line.find(':') != std::string_view::npos) {
          auto node = extractNodeFromData(line);
          if (auto* failed = std::get_if<NumberError>(&node)) return *failed;
          data.nodes.push_back(std::move(std::get<Node>(node)));
        } else if (line.find(',') != std::string_view::npos) {
          auto path = extractPathFromData(line);
          if (auto* failed = std::get_if<NumberError>(&path)) return *failed;
          data.path = std::move(std::get<Path>(path));
        }
        return std::nullopt;
      });
  if (error) return *error;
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
