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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // What the reader makes of a file that is not UTF-8 text.
  support::Utf8Check check;
  if (!check.Extend(text) || !check.Complete(text)) text = "not ok";
  auto parsed = graph::ParseDataText(text);
  auto* file = std::get_if<graph::DataFile>(&parsed);
  if (file == nullptr) return 0;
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
