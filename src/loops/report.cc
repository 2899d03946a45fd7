/*
 * Turns loops into the lines of a readable list, and holds the decimal formatting that the
 * search's log entries also use.
 */
#include <charconv>
#include <string>

#include "loops/loops.h"

namespace loops {

void AppendDecimal(std::string& out, std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so the conversion
  // always fits and its error code needs no check.
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

std::string generate_text_to_output(std::span<const std::uint64_t> path_list,
                                    bool is_loop_viable) {
  std::string line = " \xE2\x80\xA2 Loop (";
  for (std::size_t i = 0; i < path_list.size(); ++i) {
    if (i != 0) line += ", ";
    AppendDecimal(line, path_list[i]);
  }
  line += is_loop_viable ? ") is a cycle\n" : ") is not a cycle\n";
  return line;
}

std::string generate_full_list_to_output(const LoopList& list) {
  std::string text = "List of loops:\n";
  for (const auto& loop : list) text += generate_text_to_output(loop, true);
  return text;
}

}  // namespace loops
