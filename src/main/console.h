#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <source_location>
#include <span>
#include <string_view>

#include "loops/loops.h"

namespace runner {

// Standard output without a buffer of its own: every call leaves in one
// write, so whole lines are out as soon as they are produced and nothing is
// pending at a stop. A failed write stops the run at the calling statement.
class Console {
 public:
  explicit Console(int fd);

  void Write(std::string_view text,
             std::source_location where = std::source_location::current());
  void Write(std::span<const std::string_view> pieces,
             std::source_location where = std::source_location::current());

 private:
  // Writes every byte of the `count` vectors, stopping the run on failure.
  void WriteAll(iovec* next, std::size_t count,
                const std::source_location& where);

  int fd_;
};

// Hands each candidate entry of the test log to the console in one write.
class ConsoleLog : public loops::LogSink {
 public:
  explicit ConsoleLog(Console& console) : console_(console) {}
  bool WriteEntry(std::span<const std::string_view> pieces) override;

 private:
  Console& console_;
};

}  // namespace runner
