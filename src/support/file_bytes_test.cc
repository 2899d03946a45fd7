#include "support/file_bytes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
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
  for (const auto* expected : {&big, &small, &empty, &big}) {
    const fs::path path =
        Write("f" + std::to_string(expected->size()), *expected);
    ASSERT_EQ(file.Read(path), std::nullopt);
    EXPECT_EQ(Content(file), *expected) << path;
  }
  FileBytes moved = std::move(file);
  EXPECT_EQ(Content(moved), big);
}

// The bytes are a copy: a file cut short or rewritten after the reading
// (a package upgrade replacing a font) leaves them as they were.
TEST_F(FileBytesTest, KeepsItsBytesWhenTheFileShrinksAfterwards) {
  const auto expected = Pattern(300000, 4);
  const fs::path path = Write("shrinking", expected);
  FileBytes file;
  ASSERT_EQ(file.Read(path), std::nullopt);
  fs::resize_file(path, 0);
  EXPECT_EQ(Content(file), expected);
}

// A pipe has no size to go by, so the buffer must grow while reading.
TEST_F(FileBytesTest, ReadsAFileOfUnknownSizeToItsEnd) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto expected = Pattern(200000, 3);
  std::thread writer([&] {
    std::ofstream(fifo, std::ios::binary)
        .write(reinterpret_cast<const char*>(expected.data()),
               static_cast<std::streamsize>(expected.size()));
  });
  FileBytes file;
  const auto error = file.Read(fifo);
  writer.join();
  ASSERT_EQ(error, std::nullopt);
  EXPECT_EQ(Content(file), expected);
}

TEST_F(FileBytesTest, FailuresCarryTheSystemError) {
  FileBytes file;
  const auto absent = file.Read(dir_ / "absent");
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->message(), "No such file or directory");
  const auto folder = file.Read(dir_);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->message(), "Is a directory");
}

}  // namespace
}  // namespace support
