#include "support/utf8.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "graph/graph.h"

namespace graph {
namespace {

// Data files are mostly ASCII, so whole words of it are skipped at once.
bool AllAscii(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.size() - pos >= 8 && AllAscii(text.data() + pos)) {
      pos += 8;
      continue;
    }
    if (support::DecodeUtf8(text, pos) == support::kNotUtf8) return false;
  }
  return true;
}

}  // namespace graph
