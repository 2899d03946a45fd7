#include "main/console.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace runner {
namespace {

constexpr std::size_t kMaxPieces = 8;

}  // namespace

bool MayWriteAgain(int fd) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd wanted{fd, POLLOUT, 0};
  while (poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

Console::Console(int fd) : fd_(fd) {}

std::optional<PrintError> Console::Write(std::string_view text,
                                         std::source_location where) {
  const std::string_view pieces[] = {text};
  return Write(pieces, where);
}

std::optional<PrintError> Console::Write(
    std::span<const std::string_view> pieces, std::source_location where) {
  if (failure_) return failure_;
  // Callers hand over at most a few pieces, which then leave in one write;
  // a longer list leaves in order, a batch at a time.
  std::array<iovec, kMaxPieces> vectors{};
  std::size_t count = 0;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (count == kMaxPieces) {
      if (!WriteAll(vectors.data(), count, where)) return failure_;
      count = 0;
    }
    vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  if (!WriteAll(vectors.data(), count, where)) return failure_;
  return std::nullopt;
}

bool Console::WriteAll(iovec* next, std::size_t count,
                       const std::source_location& where) {
  while (count > 0) {
    const ssize_t wrote = ::writev(fd_, next, static_cast<int>(count));
    if (wrote < 0) {
      if (MayWriteAgain(fd_)) continue;
      failure_ = PrintError{std::strerror(errno), where};
      return false;
    }
    // A write may stop part way (a signal, a full non-blocking pipe); go on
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
  return true;
}

bool ConsoleLog::WriteEntry(std::span<const std::string_view> pieces) {
  failure_ = console_.Write(pieces);
  return !failure_;
}

}  // namespace runner
