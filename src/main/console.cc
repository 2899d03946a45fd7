#include "main/console.h"

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "main/stop.h"

namespace runner {
namespace {

constexpr std::size_t kMaxPieces = 8;

}  // namespace

Console::Console(int fd) : fd_(fd) {}

void Console::Write(std::string_view text, std::source_location where) {
  const std::string_view pieces[] = {text};
  Write(pieces, where);
}

void Console::Write(std::span<const std::string_view> pieces,
                    std::source_location where) {
  // Callers hand over at most a few pieces, which then leave in one write;
  // a longer list leaves in order, a batch at a time.
  std::array<iovec, kMaxPieces> vectors{};
  std::size_t count = 0;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (count == kMaxPieces) {
      WriteAll(vectors.data(), count, where);
      count = 0;
    }
    vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  WriteAll(vectors.data(), count, where);
}

void Console::WriteAll(iovec* next, std::size_t count,
                       const std::source_location& where) {
  while (count > 0) {
    const ssize_t wrote = ::writev(fd_, next, static_cast<int>(count));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      Stop(std::string("Printing to standard output failed: ") +
               std::strerror(errno),
           where);
    }
    // A write may stop part way (a signal, a full pipe in odd setups); go on
    // from where it ended.
    auto left = static_cast<std::size_t>(wrote);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
}

bool ConsoleLog::WriteEntry(std::span<const std::string_view> pieces) {
  console_.Write(pieces);
  return true;
}

}  // namespace runner
