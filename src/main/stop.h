#pragma once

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

}  // namespace runner
