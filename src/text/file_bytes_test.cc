/*
 * Writes known bytes to a fresh temporary directory, reads them back through FileBytes and
 * compares. Non-empty regular files can be mapped, while the empty file and the pipe go through
 * the read buffer, so both sources behind bytes() are covered.
 */
#include "text/file_bytes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace text {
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
    // The stream is a temporary, so it is flushed and closed when this statement ends, before a
    // reader gets the path.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return dir_ / name;
  }

  static std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    return bytes;
  }

  static std::vector<std::uint8_t> Content(const FileBytes& file) {
    return {file.bytes().begin(), file.bytes().end()};
  }

  fs::path dir_;
};

TEST_F(FileBytesTest, RereadsIntoTheSameBufferWhateverTheSizes) {
  const auto big = Pattern(300000, 1);
  const auto small = Pattern(1000, 2);
  const auto empty = std::vector<std::uint8_t>{};
  FileBytes file;
  // Shrinking, emptying and growing again would expose a size or bytes left over from the file
  // before.
  for (const auto* expected : {&big, &small, &empty, &big}) {
    const fs::path path =
        Write("f" + std::to_string(expected->size()), *expected);
    ASSERT_EQ(file.Read(path), std::nullopt);
    EXPECT_EQ(Content(file), *expected) << path;
  }
  FileBytes moved = std::move(file);
  EXPECT_EQ(Content(moved), big);
}

// A pipe has no size to go by, so the buffer must grow while reading.
TEST_F(FileBytesTest, ReadsAFileOfUnknownSizeToItsEnd) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto expected = Pattern(200000, 3);
  // Opening a pipe blocks until its other end opens, hence the thread. The 200000 bytes outgrow
  // the first 65536-byte buffer, which doubles to 131072 and then to 262144.
  std::thread writer([&] {
    std::ofstream(fifo, std::ios::binary)
        .write(reinterpret_cast<const char*>(expected.data()),
               static_cast<std::streamsize>(expected.size()));
  });
  FileBytes file;
  const auto error = file.Read(fifo);
  // Joined before the assertion, since a failed ASSERT returns and destroying a joinable thread
  // terminates the program.
  writer.join();
  ASSERT_EQ(error, std::nullopt);
  EXPECT_EQ(Content(file), expected);
}

TEST_F(FileBytesTest, FailuresCarryTheSystemError) {
  FileBytes file;
  EXPECT_EQ(file.Read(dir_ / "absent"), "Io(No such file or directory)");
  // A directory can be opened read-only; the error comes from the later read call.
  EXPECT_EQ(file.Read(dir_), "Io(Is a directory)");
}

}  // namespace
}  // namespace text
