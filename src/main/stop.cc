#include "main/stop.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "main/console.h"

namespace runner {
namespace {

constexpr std::string_view kHead = "\nloopcheck stopped at ";
constexpr std::string_view kOutOfMemory = "Memory ran out while ";

// Writes the diagnostic and exits; allocates nothing.
[[noreturn]] void WriteAndExit(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote =
        ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (wrote < 0 && MayWriteAgain(STDERR_FILENO)) continue;
    if (wrote <= 0) break;  // nowhere left to report to; the status still tells
    done += static_cast<std::size_t>(wrote);
  }
  // Nothing registered to run at exit allocates: no stream of ours buffers
  // anything, and the font libraries' handles are released by their owners,
  // not at exit.
  std::exit(101);
}

}  // namespace

std::string StopDiagnostic(std::string_view message,
                           const std::source_location& where) {
  std::string text(kHead);
  text += where.file_name();
  text += ':';
  text += std::to_string(where.line());
  text += ":\n";
  text += message;
  text += '\n';
  return text;
}

void Stop(std::string_view message, std::source_location where) {
  WriteAndExit(StopDiagnostic(message, where));
}

MemoryStop::MemoryStop(std::string_view stage,
                       const std::source_location& where) {
  // Room for the line number and the three characters after it, and for
  // the closing line feed.
  constexpr std::size_t kLineRoom = 24;
  char* const end = text_.data() + text_.size();
  char* at = text_.data();
  const auto put = [&](std::string_view piece, std::size_t keep_free) {
    const auto left = static_cast<std::size_t>(end - at);
    const std::size_t room = left > keep_free ? left - keep_free : 0;
    at = std::copy_n(piece.data(), std::min(piece.size(), room), at);
  };
  put(kHead, 0);
  put(where.file_name(), kLineRoom + kOutOfMemory.size());
  put(":", 0);
  at = std::to_chars(at, end, where.line()).ptr;
  put(":\n", 0);
  put(kOutOfMemory, 1);
  put(stage, 1);
  put("\n", 0);
  size_ = static_cast<std::size_t>(at - text_.data());
}

void MemoryStop::Stop() const { WriteAndExit(text()); }

}  // namespace runner
