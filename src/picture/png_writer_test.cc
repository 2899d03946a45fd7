#include "picture/png_writer.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "picture/test_support.h"

namespace picture {
namespace {

using testing::ChunkTypes;
using testing::HeaderBytes;
using testing::ParseChunks;
using testing::PngcheckAccepts;
using testing::ReadBytes;
using testing::ReadPng;
using testing::ReferenceCrc;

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

// What fills a test image: the kinds of rows the pictures have, and noise
// that deflate cannot shrink, so that the output spans several IDAT chunks.
enum class Content { kPicture, kNoise };

// An image held whole, handed to the writer row by row.
struct TestImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;

  [[nodiscard]] std::span<const std::uint8_t> Row(std::uint32_t y) const {
    const std::size_t bytes = std::size_t{3} * width;
    return std::span<const std::uint8_t>(rgb).subspan(y * bytes, bytes);
  }
};

// Background rows with a diagonal anti-aliased stroke and text-like runs of
// changing bytes, or noise; the same arguments give the same pixels.
TestImage MakeImage(std::uint32_t width, std::uint32_t height,
                    Content content) {
  TestImage image{width, height, {}};
  image.rgb.resize(std::size_t{3} * width * height);
  std::uint32_t state = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = &image.rgb[3 * (std::size_t{y} * width + x)];
      state = state * 1664525U + 1013904223U;
      if (content == Content::kNoise) {
        pixel[0] = static_cast<std::uint8_t>(state >> 24);
        pixel[1] = static_cast<std::uint8_t>(state >> 16);
        pixel[2] = static_cast<std::uint8_t>(state >> 8);
        continue;
      }
      const std::uint32_t stroke = (x + 2 * y) % 97;
      const bool text = y % 40 < 16 && x % 9 < 6 && x < width / 2;
      const auto ink = static_cast<std::uint8_t>(text ? (x * 31 + y * 17) : 0);
      pixel[0] = stroke < 3 ? static_cast<std::uint8_t>(80 * stroke) : 38;
      pixel[1] = static_cast<std::uint8_t>(38 + ink / 2);
      pixel[2] = static_cast<std::uint8_t>(36 + ink / 3);
    }
  }
  return image;
}

// Hands the whole image to `png`: the outcome of Start, of every row and of
// Finish, in that order. `observe` sees each outcome as it comes.
std::vector<std::optional<std::string>> WriteImage(
    PngWriter& png, const TestImage& image,
    const std::function<void(const std::optional<std::string>&)>& observe =
        nullptr) {
  std::vector<std::optional<std::string>> outcomes;
  auto add = [&](std::optional<std::string> outcome) {
    if (observe) observe(outcome);
    outcomes.push_back(std::move(outcome));
  };
  add(png.Start(image.width, image.height));
  for (std::uint32_t y = 0; y < image.height; ++y)
    add(png.WriteRow(image.Row(y)));
  add(png.Finish());
  return outcomes;
}

// Writes `image` as the file `path`; any error fails.
::testing::AssertionResult WriteFile(const TestImage& image,
                                     const std::string& path) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return ::testing::AssertionFailure() << "cannot open " << path;
  {
    PngWriter png(file.get());
    for (const auto& outcome : WriteImage(png, image)) {
      if (outcome) return ::testing::AssertionFailure() << *outcome;
    }
  }
  if (std::fclose(file.release()) != 0) {
    return ::testing::AssertionFailure() << "cannot close " << path;
  }
  return ::testing::AssertionSuccess();
}

struct RoundTrip {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  Content content;
  std::size_t least_idat_chunks;
};

// Rows are deflated in bands of about 256 KiB and leave in IDAT chunks of
// 1 MiB: these sizes put rows on both sides of band and chunk boundaries.
const RoundTrip kRoundTrips[] = {
    {"one pixel", 1, 1, Content::kPicture, 1},
    {"the canvas width over several bands", 800, 500, Content::kPicture, 1},
    {"narrow rows that do not divide a band", 37, 5000, Content::kPicture, 1},
    {"rows each larger than a band", 100'000, 4, Content::kNoise, 2},
    {"noise over several IDAT chunks", 800, 1500, Content::kNoise, 4},
};

TEST_F(PngWriterTest, ImagesOfManySizesDecodeToTheirPixels) {
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    const TestImage image = MakeImage(c.width, c.height, c.content);
    ASSERT_TRUE(WriteFile(image, "out.png"));
    const auto decoded = ReadPng("out.png");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_TRUE(decoded->rgb == image.rgb);

    const auto parsed = ParseChunks(ReadBytes("out.png"));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->truncated);
    const std::size_t idat_chunks = static_cast<std::size_t>(
        std::count_if(parsed->chunks.begin(), parsed->chunks.end(),
                      [](const auto& chunk) { return chunk.type == "IDAT"; }));
    EXPECT_GE(idat_chunks, c.least_idat_chunks);
    for (const auto& chunk : parsed->chunks) {
      EXPECT_EQ(chunk.crc, ReferenceCrc(chunk.type, chunk.data)) << chunk.type;
    }
  }
}

// A reader of its own, which knows what our reader may not.
TEST_F(PngWriterTest, PngcheckAcceptsImagesOfManySizes) {
  if (!testing::HasPngcheck()) GTEST_SKIP() << "pngcheck is not on PATH";
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(MakeImage(c.width, c.height, c.content), "out.png"));
    EXPECT_TRUE(PngcheckAccepts("out.png"));
  }
}

TEST_F(PngWriterTest, ChunksCarryThePngCrc) {
  // The reference itself against the CRC-32 check value.
  const std::string check = "123456789";
  EXPECT_EQ(ReferenceCrc(check, {}), 0xcbf43926U);
  EXPECT_EQ(ReferenceCrc("1234", std::vector<std::uint8_t>(check.begin() + 4,
                                                           check.end())),
            0xcbf43926U);

  ASSERT_TRUE(WriteFile(MakeImage(5, 4, Content::kPicture), "out.png"));
  const auto parsed = ParseChunks(ReadBytes("out.png"));
  ASSERT_TRUE(parsed);
  ASSERT_FALSE(parsed->chunks.empty());
  // Every IEND is the same twelve bytes; its CRC is well known.
  EXPECT_EQ(parsed->chunks.back().type, "IEND");
  EXPECT_EQ(parsed->chunks.back().crc, 0xae426082U);
  for (const auto& chunk : parsed->chunks) {
    EXPECT_EQ(chunk.crc, ReferenceCrc(chunk.type, chunk.data)) << chunk.type;
  }
}

// A stdio file that takes `limit` bytes and then fails every write, leaving
// `error_number` in errno; it keeps what it took. It is buffered as files
// from fopen are, so a failure shows at the writer's first write that does
// not fit the stdio buffer.
class LimitedSink {
 public:
  LimitedSink(std::size_t limit, int error_number)
      : limit_(limit),
        error_number_(error_number),
        file_(fopencookie(this, "wb", {nullptr, &Write, nullptr, nullptr})) {}

  [[nodiscard]] std::FILE* file() const { return file_.get(); }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const {
    return bytes_;
  }
  // From now on every write is counted: the writer has reported its error.
  void Seal() { sealed_ = true; }
  [[nodiscard]] int writes_after_seal() const { return writes_after_seal_; }

 private:
  static ssize_t Write(void* cookie, const char* data, std::size_t size) {
    auto* self = static_cast<LimitedSink*>(cookie);
    if (self->sealed_) ++self->writes_after_seal_;
    if (size > self->limit_ - self->bytes_.size()) {
      self->limit_ = self->bytes_.size();
      errno = self->error_number_;
      return -1;
    }
    self->bytes_.insert(self->bytes_.end(), data, data + size);
    return static_cast<ssize_t>(size);
  }

  std::size_t limit_;
  int error_number_;
  std::vector<std::uint8_t> bytes_;
  bool sealed_ = false;
  int writes_after_seal_ = 0;
  // Last, so that its final flush meets the sink still whole.
  File file_;
};

struct WriteFailure {
  const char* name;
  // Where the sink stops taking bytes, counted back from the end of the
  // whole file when negative.
  std::ptrdiff_t limit;
  int error_number;
  std::string error;
  // Whether Finish is the first call that fails, rather than a row.
  bool at_finish;
};

// A failure at Start is AFullDiskIsAnError's.
TEST_F(PngWriterTest, AFailedWriteGivesTheSystemTextAgainAndAgain) {
  const TestImage image = MakeImage(800, 1500, Content::kNoise);
  LimitedSink whole(std::numeric_limits<std::size_t>::max(), 0);
  ASSERT_TRUE(whole.file());
  {
    PngWriter png(whole.file());
    for (const auto& outcome : WriteImage(png, image)) {
      ASSERT_EQ(outcome, std::nullopt);
    }
    ASSERT_EQ(std::fflush(whole.file()), 0);
  }
  const auto file_bytes = static_cast<std::ptrdiff_t>(whole.bytes().size());

  const WriteFailure cases[] = {
      {"no room at all", 0, ENOSPC, std::strerror(ENOSPC), false},
      {"a disk that fills within the first IDAT chunk", 100'000, ENOSPC,
       std::strerror(ENOSPC), false},
      {"a quota reached among the rows", 2 << 20, EDQUOT, std::strerror(EDQUOT),
       false},
      // The last IDAT chunk, written at Finish, is far longer than this and
      // than the stdio buffer, which may hold back the file's last bytes.
      {"no room for the end of the last IDAT chunk", -100'000, EFBIG,
       std::strerror(EFBIG), true},
      {"a failure without a system error", 2 << 20, 0, std::strerror(EIO),
       false},
  };
  for (const WriteFailure& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t limit =
        static_cast<std::size_t>(c.limit >= 0 ? c.limit : file_bytes + c.limit);
    LimitedSink sink(limit, c.error_number);
    ASSERT_TRUE(sink.file());
    PngWriter png(sink.file());
    const auto outcomes = WriteImage(png, image, [&sink](const auto& outcome) {
      if (outcome) sink.Seal();
    });
    const auto first =
        std::find_if(outcomes.begin(), outcomes.end(),
                     [](const auto& outcome) { return outcome.has_value(); });
    ASSERT_NE(first, outcomes.end());
    if (c.at_finish) {
      EXPECT_EQ(first, outcomes.end() - 1);
    } else {
      EXPECT_NE(first, outcomes.begin());
      EXPECT_NE(first, outcomes.end() - 1);
    }
    for (auto later = first; later != outcomes.end(); ++later) {
      EXPECT_EQ(*later, c.error);
    }
    EXPECT_EQ(png.Finish(), c.error);
    EXPECT_EQ(png.Start(1, 1), c.error);
    // What was written before the failure stays: the start of the file a
    // successful run writes. Nothing was tried once the error was out.
    EXPECT_LE(sink.bytes().size(), limit);
    EXPECT_TRUE(std::equal(sink.bytes().begin(), sink.bytes().end(),
                           whole.bytes().begin()));
    EXPECT_EQ(sink.writes_after_seal(), 0);
  }
}

struct Side {
  std::uint32_t width;
  std::uint32_t height;
};

TEST_F(PngWriterTest, SidesBeyondTheFormatAreRefusedBeforeAnyByte) {
  const Side cases[] = {{0, 4},
                        {4, 0},
                        {1, 0x80000000U},
                        {0x80000000U, 1},
                        {0xffffffffU, 0xffffffffU}};
  for (const Side& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    LimitedSink sink(std::numeric_limits<std::size_t>::max(), 0);
    ASSERT_TRUE(sink.file());
    PngWriter png(sink.file());
    const auto error = png.Start(c.width, c.height);
    ASSERT_TRUE(error);
    EXPECT_NE(*error, "");
    EXPECT_EQ(png.WriteRow(std::vector<std::uint8_t>(3)), error);
    EXPECT_EQ(png.Finish(), error);
    EXPECT_TRUE(sink.bytes().empty());
  }
}

TEST_F(PngWriterTest, TheTallestImageOfTheFormatStarts) {
  File file(std::fopen("out.png", "wb"));
  ASSERT_TRUE(file);
  PngWriter png(file.get());
  ASSERT_EQ(png.Start(1, 0x7fffffffU), std::nullopt);
  ASSERT_EQ(png.WriteRow(std::vector<std::uint8_t>{1, 2, 3}), std::nullopt);
  // Finishing early is refused rather than leaving a short image.
  EXPECT_NE(png.Finish(), std::nullopt);
  ASSERT_EQ(std::fflush(file.get()), 0);
  EXPECT_EQ(HeaderBytes("out.png"),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 0x7f, 0xff, 0xff, 0xff, 8, 2,
                                       0, 0, 0}));
}

// Calls out of order or rows that do not fit the header; each is refused
// with a text that every later call repeats.
struct Misuse {
  const char* name;
  // A row of two pixels comes as `row`.
  std::optional<std::string> (*calls)(PngWriter& png,
                                      std::span<const std::uint8_t> row);
};

TEST_F(PngWriterTest, MisuseIsRefusedWithText) {
  const std::vector<std::uint8_t> two_pixels(6, 38);
  const Misuse cases[] = {
      {"a row before Start",
       [](PngWriter& png, std::span<const std::uint8_t> row) {
         return png.WriteRow(row);
       }},
      {"Finish before Start",
       [](PngWriter& png, std::span<const std::uint8_t>) {
         return png.Finish();
       }},
      {"Start twice",
       [](PngWriter& png, std::span<const std::uint8_t>) {
         if (auto error = png.Start(2, 1)) return error;
         return png.Start(2, 1);
       }},
      {"a row of the wrong length",
       [](PngWriter& png, std::span<const std::uint8_t> row) {
         if (auto error = png.Start(3, 1)) return error;
         return png.WriteRow(row);
       }},
      {"more rows than the height",
       [](PngWriter& png, std::span<const std::uint8_t> row) {
         if (auto error = png.Start(2, 1)) return error;
         if (auto error = png.WriteRow(row)) return error;
         return png.WriteRow(row);
       }},
      {"Finish before the last row",
       [](PngWriter& png, std::span<const std::uint8_t> row) {
         if (auto error = png.Start(2, 2)) return error;
         if (auto error = png.WriteRow(row)) return error;
         return png.Finish();
       }},
      {"Finish twice",
       [](PngWriter& png, std::span<const std::uint8_t> row) {
         if (auto error = png.Start(2, 1)) return error;
         if (auto error = png.WriteRow(row)) return error;
         if (auto error = png.Finish()) return error;
         return png.Finish();
       }},
  };
  for (const Misuse& c : cases) {
    SCOPED_TRACE(c.name);
    File file(std::fopen("out.png", "wb"));
    ASSERT_TRUE(file);
    PngWriter png(file.get());
    const auto error = c.calls(png, two_pixels);
    ASSERT_TRUE(error);
    EXPECT_NE(*error, "");
    EXPECT_EQ(png.WriteRow(two_pixels), error);
    EXPECT_EQ(png.Finish(), error);
  }
}

}  // namespace
}  // namespace picture
