#pragma once

#include <array>
#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

namespace runner {

// Ends the run: an empty line, the location of the failing statement and the
// message go to standard error, and the process exits with status 101.
// Standard output holds nothing unwritten at any time, so nothing is lost.
[[noreturn]] void Stop(
    std::string_view message,
    std::source_location where = std::source_location::current());

// The diagnostic text Stop writes.
std::string StopDiagnostic(std::string_view message,
                           const std::source_location& where);

// The stop for memory that ran out in one stage of the run, its diagnostic
// ("Memory ran out while <stage>") written out in full when the stage
// starts: when it is needed, no allocation may succeed any more, not even
// the one for its text.
class MemoryStop {
 public:
  MemoryStop(std::string_view stage, const std::source_location& where);

  // Stops as Stop does, with the text made beforehand.
  [[noreturn]] void Stop() const;

  [[nodiscard]] std::string_view text() const { return {text_.data(), size_}; }

 private:
  // Longer stage names or file names are cut short to fit.
  std::array<char, 256> text_{};
  std::size_t size_ = 0;
};

}  // namespace runner
