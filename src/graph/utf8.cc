/*
 * Forwards graph's UTF-8 check unchanged to the one in support.
 */
#include "support/utf8.h"

#include <string_view>

#include "graph/graph.h"

namespace graph {

bool IsValidUtf8(std::string_view text) { return support::IsValidUtf8(text); }

}  // namespace graph
