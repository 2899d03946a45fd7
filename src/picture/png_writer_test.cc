#include "picture/png_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/test_support.h"

namespace picture {
namespace {

using testing::ChunkTypes;
using testing::HeaderBytes;
using testing::ReadPng;

class PngWriterTest : public testing::TempDirTest {};

std::vector<std::uint8_t> TestRow(int y, int width) {
  std::vector<std::uint8_t> row;
  for (int x = 0; x < width; ++x) {
    row.push_back(static_cast<std::uint8_t>(x * 40 + y));
    row.push_back(static_cast<std::uint8_t>(255 - y * 30));
    row.push_back(static_cast<std::uint8_t>(x * y * 7));
  }
  return row;
}

TEST_F(PngWriterTest, WritesRowsThatDecodeToTheSamePixels) {
  constexpr int kWidth = 5;
  constexpr int kHeight = 4;
  {
    File file(std::fopen("out.png", "wb"));
    ASSERT_TRUE(file);
    PngWriter png(file.get());
    ASSERT_EQ(png.Start(kWidth, kHeight), std::nullopt);
    for (int y = 0; y < kHeight; ++y) {
      ASSERT_EQ(png.WriteRow(TestRow(y, kWidth)), std::nullopt);
    }
    ASSERT_EQ(png.Finish(), std::nullopt);
    ASSERT_EQ(std::fclose(file.release()), 0);
  }
  const auto image = ReadPng("out.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 5u);
  EXPECT_EQ(image->height, 4u);
  std::vector<std::uint8_t> expected;
  for (int y = 0; y < kHeight; ++y) {
    const auto row = TestRow(y, kWidth);
    expected.insert(expected.end(), row.begin(), row.end());
  }
  EXPECT_EQ(image->rgb, expected);

  // Only the three critical chunks; the header says 8-bit RGB, deflate,
  // adaptive filtering, no interlace.
  const auto chunks = ChunkTypes("out.png");
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i], "IDAT");
  }
  EXPECT_EQ(HeaderBytes("out.png"),
            (std::vector<std::uint8_t>{0, 0, 0, 5, 0, 0, 0, 4, 8, 2, 0, 0, 0}));
}

TEST_F(PngWriterTest, AFullDiskIsAnError) {
  File file(std::fopen("/dev/full", "wb"));
  ASSERT_TRUE(file);
  // Unbuffered, so the failure shows at the encoder's write, not at close.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  PngWriter png(file.get());
  const std::string full = std::strerror(ENOSPC);
  EXPECT_EQ(png.Start(5, 4), full);
  EXPECT_EQ(png.WriteRow(TestRow(0, 5)), full);
  EXPECT_EQ(png.Finish(), full);
}

TEST_F(PngWriterTest, EncoderRefusalsComeBackAsText) {
  File file(std::fopen("out.png", "wb"));
  ASSERT_TRUE(file);
  PngWriter png(file.get());
  const auto error = png.Start(0, 4);
  ASSERT_TRUE(error);
  EXPECT_NE(*error, "");
  EXPECT_EQ(png.Finish(), error);
}

}  // namespace
}  // namespace picture
