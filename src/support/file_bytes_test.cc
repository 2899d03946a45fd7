#include "support/file_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace support {
namespace {

namespace fs = std::filesystem;

class FileBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "file_bytes_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name,
                 const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return dir_ / name;
  }

  // UTF-8 text of at least `size` bytes, its sequences of every length
  // mixed, so that reads of any size end inside some of them.
  static std::vector<std::uint8_t> Text(std::size_t size, unsigned seed) {
    static constexpr std::string_view kPieces[] = {
        "1", ":", ",", "\n", "\xC2\xB5", "\xE2\x80\xA2", "\xF0\x9F\x98\x80"};
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; bytes.size() < size; ++i) {
      const std::string_view piece = kPieces[(i * 31 + seed) % 7];
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
  }

  static std::vector<std::uint8_t> Content(const FileBytes& file) {
    return {file.bytes().begin(), file.bytes().end()};
  }

  fs::path dir_;
};

TEST_F(FileBytesTest, RereadsIntoTheSameBufferWhateverTheSizes) {
  const auto big = Text(300000, 1);
  const auto small = Text(1000, 2);
  const auto empty = std::vector<std::uint8_t>{};
  FileBytes file;
  for (const auto* expected : {&big, &small, &empty, &big}) {
    const fs::path path =
        Write("f" + std::to_string(expected->size()), *expected);
    ASSERT_EQ(file.ReadUtf8Text(path, SIZE_MAX), std::nullopt);
    EXPECT_EQ(Content(file), *expected) << path;
  }
  FileBytes moved = std::move(file);
  EXPECT_EQ(Content(moved), big);
}

// The bytes are a copy: a file cut short or rewritten after the reading
// (a package upgrade replacing a font) leaves them as they were.
TEST_F(FileBytesTest, KeepsItsBytesWhenTheFileShrinksAfterwards) {
  const auto expected = Text(300000, 4);
  const fs::path path = Write("shrinking", expected);
  FileBytes file;
  ASSERT_EQ(file.ReadUtf8Text(path, SIZE_MAX), std::nullopt);
  fs::resize_file(path, 0);
  EXPECT_EQ(Content(file), expected);
}

// A pipe has no size to go by, so the buffer must grow while reading.
TEST_F(FileBytesTest, ReadsAFileOfUnknownSizeToItsEnd) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto expected = Text(200000, 3);
  std::thread writer([&] {
    std::ofstream(fifo, std::ios::binary)
        .write(reinterpret_cast<const char*>(expected.data()),
               static_cast<std::streamsize>(expected.size()));
  });
  FileBytes file;
  const auto error = file.ReadUtf8Text(fifo, SIZE_MAX);
  writer.join();
  ASSERT_EQ(error, std::nullopt);
  EXPECT_EQ(Content(file), expected);
}

TEST_F(FileBytesTest, ReadsUtf8TextOrSaysItIsNot) {
  const std::error_code not_utf8 =
      std::make_error_code(std::errc::illegal_byte_sequence);
  struct Case {
    std::string bytes;
    bool text;
  };
  const Case cases[] = {
      {"", true},
      {"1:2\n\xE2\x80\xA2\n", true},
      {"1:2\n\xFF" + std::string(300000, 'x'), false},
      {std::string(300000, 'x') + "\xE2\x80", false},  // cut short at the end
  };
  FileBytes file;
  for (const auto& c : cases) {
    const fs::path path = Write("f", {c.bytes.begin(), c.bytes.end()});
    const auto error = file.ReadUtf8Text(path, SIZE_MAX);
    if (c.text) {
      EXPECT_EQ(error, std::nullopt) << error->message();
      EXPECT_EQ(file.text(), c.bytes);
    } else {
      EXPECT_EQ(error, not_utf8) << c.bytes.substr(0, 10);
    }
  }
}

// A writer whose reader went away gets EPIPE instead of ending the test
// process, while this lives.
class NoSigpipe {
 public:
  NoSigpipe() : saved_(std::signal(SIGPIPE, SIG_IGN)) {}
  ~NoSigpipe() { std::signal(SIGPIPE, saved_); }
  NoSigpipe(const NoSigpipe&) = delete;
  NoSigpipe& operator=(const NoSigpipe&) = delete;

 private:
  void (*saved_)(int);
};

// Writes `pieces` into the fifo in turn, each only once the one before has
// been read, so that every piece arrives in a read of its own.
void WritePiecesApart(const fs::path& fifo,
                      const std::vector<std::string>& pieces) {
  const int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (const auto& piece : pieces) {
    int queued = 1;
    while (queued > 0 && ioctl(fd, FIONREAD, &queued) == 0) usleep(100);
    if (write(fd, piece.data(), piece.size()) < 0) break;
  }
  close(fd);
}

// A read may end inside a sequence; that is no failure while more follows.
TEST_F(FileBytesTest, ASequenceCutByAReadIsCompletedByTheNext) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> pieces = {"1:2\n\xF0\x9F", "\x98\x80\n"};
  const NoSigpipe no_sigpipe;
  std::thread writer([&] { WritePiecesApart(fifo, pieces); });
  FileBytes file;
  const auto error = file.ReadUtf8Text(fifo, SIZE_MAX);
  writer.join();
  EXPECT_EQ(error, std::nullopt) << error->message();
  EXPECT_EQ(file.text(), pieces[0] + pieces[1]);
}

// An endless input that is not text (/dev/urandom) must not be read to the
// end of memory: reading stops at the first read that shows it is not
// UTF-8. The writer here offers 64 MB and counts what was taken before the
// reader went away.
TEST_F(FileBytesTest, StopsReadingAtTheFirstByteThatCannotBeUtf8) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  constexpr std::size_t kOffered = std::size_t{64} << 20;
  std::size_t taken = 0;
  const NoSigpipe no_sigpipe;
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    const std::string chunk = "1:2\n\xFF" + std::string(65531, 'x');
    while (fd >= 0 && taken < kOffered) {
      const ssize_t wrote = write(fd, chunk.data(), chunk.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      taken += static_cast<std::size_t>(wrote);
    }
    if (fd >= 0) close(fd);
  });
  FileBytes file;
  const auto error = file.ReadUtf8Text(fifo, SIZE_MAX);
  writer.join();
  EXPECT_EQ(error, std::make_error_code(std::errc::illegal_byte_sequence));
  EXPECT_LT(taken, std::size_t{1} << 20);
}

TEST_F(FileBytesTest, FailuresCarryTheSystemError) {
  FileBytes file;
  const auto absent = file.ReadUtf8Text(dir_ / "absent", SIZE_MAX);
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->message(), "No such file or directory");
  const auto folder = file.ReadUtf8Text(dir_, SIZE_MAX);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->message(), "Is a directory");
}

}  // namespace
}  // namespace support
