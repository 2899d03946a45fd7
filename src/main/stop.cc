#include "main/stop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "main/console.h"

namespace runner {

std::string StopDiagnostic(std::string_view message,
                           const std::source_location& where) {
  std::string text = "\nloopcheck stopped at ";
  text += where.file_name();
  text += ':';
  text += std::to_string(where.line());
  text += ":\n";
  text += message;
  text += '\n';
  return text;
}

void Stop(std::string_view message, std::source_location where) {
  const std::string text = StopDiagnostic(message, where);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote =
        ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (wrote < 0 && MayWriteAgain(STDERR_FILENO)) continue;
    if (wrote <= 0) break;  // nowhere left to report to; the status still tells
    done += static_cast<std::size_t>(wrote);
  }
  std::exit(101);
}

}  // namespace runner
