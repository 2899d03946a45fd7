#include "main/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace runner {
namespace {

// Everything written to a temporary file, read back.
std::string WrittenBy(const std::vector<std::string_view>& pieces) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  Console console(fileno(file));
  EXPECT_FALSE(console.Write(pieces).has_value());
  std::string text(4096, '\0');
  text.resize(static_cast<std::size_t>(
      pread(fileno(file), text.data(), text.size(), 0)));
  std::fclose(file);
  return text;
}

TEST(Console, WritesAllPiecesInOrder) {
  EXPECT_EQ(WrittenBy({"Testing ", "Path: 1 2 ", "", "1 \n"}),
            "Testing Path: 1 2 1 \n");
  // More pieces than one write takes still leave whole and in order.
  std::vector<std::string_view> many;
  std::string expected;
  static const char* const kWords[] = {"a", "bb", "",  "ccc", "d", "e",  "f",
                                       "g", "h",  "i", "j",   "k", "l\n"};
  for (const char* word : kWords) {
    many.push_back(word);
    expected += word;
  }
  EXPECT_EQ(WrittenBy(many), expected);
}

// A signal that interrupts a write into a full pipe makes the write return
// after part of its bytes; the rest must follow, each byte once and in
// order, across pieces and across batches of pieces.
TEST(Console, WritesThatStopPartWayGoOnWhereTheyEnded) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  std::vector<std::string> texts;
  std::string expected;
  for (int i = 0; i < 12; ++i) {
    texts.push_back(std::string(static_cast<std::size_t>(1000 + 7919 * i),
                                static_cast<char>('a' + i)));
    expected += texts.back();
  }
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());

  std::string received;
  std::thread reader([&] {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    char chunk[700];
    ssize_t got = 0;
    while ((got = read(ends[0], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(got));
      std::this_thread::sleep_for(std::chrono::microseconds(30));
    }
  });
  // No SA_RESTART: a blocked write that has moved some bytes returns.
  struct sigaction interrupt {};
  struct sigaction saved {};
  interrupt.sa_handler = [](int) {};
  sigaction(SIGALRM, &interrupt, &saved);
  const itimerval often{{0, 200}, {0, 200}};
  setitimer(ITIMER_REAL, &often, nullptr);

  Console console(ends[1]);
  const auto error = console.Write(pieces);

  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &saved, nullptr);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_FALSE(error.has_value()) << error->system_error;
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

// A parent may leave standard output non-blocking on a pipe it shares with
// us. A full pipe then fails writes with EAGAIN: the console waits and goes
// on, and leaves the flag as the parent set it.
TEST(Console, WaitsWhileANonBlockingPipeIsFull) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::string expected;
  for (int i = 0; i < 50'000; ++i) expected += static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] {
    char chunk[1000];
    ssize_t got = 0;
    while ((got = read(ends[0], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(got));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  Console console(ends[1]);
  const std::string_view pieces[] = {expected, "\n"};
  const auto error = console.Write(pieces);
  const int flags = fcntl(ends[1], F_GETFL);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_FALSE(error.has_value()) << error->system_error;
  EXPECT_TRUE(received == expected + "\n") << received.size();
  EXPECT_NE(flags & O_NONBLOCK, 0);
}

// After a failed write nothing more goes out, and every later call gives
// the first failure, with the place of the statement that met it.
TEST(Console, AFailedWriteIsTheLastOne) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  Console console(full);
  const auto first = console.Write("Starting...\n");
  const auto later = console.Write("Test\n");
  close(full);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(first->system_error, "No space left on device");
  EXPECT_EQ(later->system_error, first->system_error);
  EXPECT_EQ(later->where.line(), first->where.line());
  EXPECT_STREQ(first->where.file_name(), __FILE__);
}

TEST(ConsoleLog, RefusesEntriesOnceAWriteFailed) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  Console console(full);
  ConsoleLog log(console);
  const std::string_view entry[] = {"Testing ", "Path: 1 2 3 1 \n"};
  EXPECT_FALSE(log.failure().has_value());
  EXPECT_FALSE(log.WriteEntry(entry));
  close(full);
  ASSERT_TRUE(log.failure().has_value());
  EXPECT_EQ(log.failure()->system_error, "No space left on device");
}

}  // namespace
}  // namespace runner
