// Feeds arbitrary bytes through the data-file reader and, when they parse,
// through the loop search, checking the indexed search against the plain
// walk: the same log, the same loops.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "graph/graph.h"
#include "loops/loops.h"
#include "loops/reference.h"
#include "support/utf8.h"

namespace {

// Long paths make a run quadratic; the logic is the same on short ones.
constexpr std::size_t kMaxPath = 48;

// The error's place holds its field, whose own parse fails the same way.
void CheckPlace(std::string_view text, const graph::NumberError& error) {
  std::size_t line_start = 0;
  for (std::uint64_t line = 1; line < error.line; ++line) {
    line_start = text.find('\n', line_start);
    if (line_start == std::string_view::npos) std::abort();
    ++line_start;
  }
  const std::string_view line =
      text.substr(line_start, text.find('\n', line_start) - line_start);
  if (error.column == 0 || error.column > line.size() + 1) std::abort();
  if (line.find(error.field) == std::string_view::npos) std::abort();
  if (error.field_size <= graph::kShownFieldBytes) {
    const auto again = graph::ParseNumber(error.field);
    const auto* fault = std::get_if<graph::NumberFault>(&again);
    if (fault == nullptr || fault->kind != error.kind) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // What the reader makes of a file that is not UTF-8 text.
  support::Utf8Check check;
  if (!check.Extend(text) || !check.Complete(text)) text = "not ok";
  auto parsed = graph::ParseDataText(text);
  if (const auto* error = std::get_if<graph::NumberError>(&parsed)) {
    CheckPlace(text, *error);
    return 0;
  }
  auto* file = std::get_if<graph::DataFile>(&parsed);
  if (file->path.size() > kMaxPath) file->path.resize(kMaxPath);
  loops::StringLog sink;
  const loops::LoopList fast =
      loops::getAllValidLoops(file->nodes, file->path, sink);
  std::string plain_log;
  const loops::LoopList plain =
      loops::PlainLoopSearch(file->nodes, file->path, plain_log);
  if (fast != plain || sink.text != plain_log) std::abort();
  const std::string report = loops::generate_full_list_to_output(fast);
  if (report.rfind("List of loops:\n", 0) != 0) std::abort();
  return 0;
}
