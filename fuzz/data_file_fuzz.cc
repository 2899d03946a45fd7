// Feeds arbitrary bytes through the data-file reader and, when they parse,
// through the loop search, checking the indexed search against the plain
// walk: the same log, the same loops. The bytes are read from a file too,
// whose reader must come to what the whole text gives.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "graph/graph.h"
#include "loops/loops.h"
#include "loops/reference.h"
#include "support/file_descriptor.h"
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

// The outcome of reading the bytes as the data file, from a file in memory
// that the reader opens by its name.
std::variant<graph::DataFile, graph::NumberError> ReadAsFile(
    std::string_view text) {
  const support::FileDescriptor file(memfd_create("Data.txt", MFD_CLOEXEC));
  if (file.get() < 0) std::abort();
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote =
        write(file.get(), text.data() + done, text.size() - done);
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
  return graph::extractListData("/proc/self/fd/" + std::to_string(file.get()),
                                SIZE_MAX);
}

bool SameOutcome(const std::variant<graph::DataFile, graph::NumberError>& a,
                 const std::variant<graph::DataFile, graph::NumberError>& b) {
  if (a.index() != b.index()) return false;
  if (const auto* error = std::get_if<graph::NumberError>(&a)) {
    return *error == std::get<graph::NumberError>(b);
  }
  const auto& data = std::get<graph::DataFile>(a);
  return data.nodes == std::get<graph::DataFile>(b).nodes &&
         data.path == std::get<graph::DataFile>(b).path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // What the reader makes of a file that is not UTF-8 text.
  support::Utf8Check check;
  if (!check.Extend(text) || !check.Complete(text)) text = "not ok";
  auto parsed = graph::ParseDataText(text);
  if (!SameOutcome(ReadAsFile({reinterpret_cast<const char*>(data), size}),
                   parsed)) {
    std::abort();
  }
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
