#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "loops/loops.h"

namespace runner {

// A write to standard output that failed, and the statement that asked for
// it, which the stop diagnostic names.
struct PrintError {
  std::string system_error;
  std::source_location where;
};

// After a write to `fd` failed with errno: whether to try it again. An
// interrupted write is tried again at once. A full file that is
// non-blocking (EAGAIN) is waited for until it takes bytes again: a parent
// may leave O_NONBLOCK set on a description it shares with us (a pipe, a
// terminal), and a full pipe is then a wait, not a failure, and the flag is
// not ours to clear under the parent. False for every other error, or if
// waiting failed, with errno set.
[[nodiscard]] bool MayWriteAgain(int fd);

// Standard output without a buffer of its own: every call leaves in one
// write, so whole lines are out as soon as they are produced and nothing is
// pending at a stop. After a failed write the console writes nothing more:
// whatever follows a failure would come out of order or not at all.
class Console {
 public:
  explicit Console(int fd);

  // Writes every byte, or gives the failure (the first one again if an
  // earlier write failed).
  [[nodiscard]] std::optional<PrintError> Write(
      std::string_view text,
      std::source_location where = std::source_location::current());
  [[nodiscard]] std::optional<PrintError> Write(
      std::span<const std::string_view> pieces,
      std::source_location where = std::source_location::current());

 private:
  // Writes every byte of the `count` vectors; false on failure, which is
  // then recorded.
  bool WriteAll(iovec* next, std::size_t count,
                const std::source_location& where);

  int fd_;
  std::optional<PrintError> failure_;
};

// Hands each candidate entry of the test log to the console in one write.
// A failed write ends the search; the failure stays here for the run to
// stop with.
class ConsoleLog : public loops::LogSink {
 public:
  explicit ConsoleLog(Console& console) : console_(console) {}
  bool WriteEntry(std::span<const std::string_view> pieces) override;

  // The write that failed, if one did.
  [[nodiscard]] const std::optional<PrintError>& failure() const {
    return failure_;
  }

 private:
  Console& console_;
  std::optional<PrintError> failure_;
};

}  // namespace runner
