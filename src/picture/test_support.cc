#include "picture/test_support.h"

#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace picture::testing {

void TempDirTest::SetUp() {
  previous_ = std::filesystem::current_path();
  std::string pattern =
      (std::filesystem::temp_directory_path() / "picture_test.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  std::filesystem::current_path(dir_);
}

void TempDirTest::TearDown() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

Rgb Image::At(int x, int y) const {
  const std::size_t at =
      3 * (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x));
  return Rgb{rgb[at], rgb[at + 1], rgb[at + 2]};
}

std::optional<Image> ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    return std::nullopt;
  }
  png.format = PNG_FORMAT_RGB;
  Image image;
  image.width = png.width;
  image.height = png.height;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    return std::nullopt;
  }
  return image;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

namespace {

std::uint32_t BigEndian(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

constexpr std::uint8_t kSignature[] = {0x89, 'P',  'N',  'G',
                                       '\r', '\n', 0x1a, '\n'};

}  // namespace

std::optional<ParsedPng> ParseChunks(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || !std::equal(std::begin(kSignature),
                                      std::end(kSignature), bytes.begin())) {
    return std::nullopt;
  }
  ParsedPng png;
  std::size_t at = 8;
  while (bytes.size() - at >= 12) {
    const std::uint32_t length = BigEndian(bytes, at);
    if (bytes.size() - at - 12 < length) break;
    const auto data = bytes.subspan(at + 8, length);
    png.chunks.push_back(
        Chunk{std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 8)),
              {data.begin(), data.end()},
              BigEndian(bytes, at + 8 + length)});
    at += 12 + std::size_t{length};
  }
  png.truncated = at != bytes.size();
  return png;
}

std::uint32_t ReferenceCrc(std::string_view type,
                           std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xffffffffU;
  auto add = [&crc](std::uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1U) != 0 ? 0xedb88320U : 0U);
    }
  };
  for (const char c : type) add(static_cast<std::uint8_t>(c));
  for (const std::uint8_t byte : data) add(byte);
  return crc ^ 0xffffffffU;
}

::testing::AssertionResult PngcheckAccepts(const std::string& path) {
  if (std::system("command -v pngcheck > /dev/null 2>&1") != 0) {
    GTEST_LOG_(INFO) << "pngcheck not on PATH; its check was skipped";
    return ::testing::AssertionSuccess();
  }
  const std::string command = "pngcheck -q '" + path + "' > pngcheck.out 2>&1";
  if (std::system(command.c_str()) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pngcheck refuses " << path << ": "
                                       << std::ifstream("pngcheck.out").rdbuf();
}

std::vector<std::string> ChunkTypes(const std::string& path) {
  const auto png = ParseChunks(ReadBytes(path));
  if (!png) return {};
  std::vector<std::string> types;
  for (const Chunk& chunk : png->chunks) types.push_back(chunk.type);
  if (png->truncated) types.emplace_back("<truncated>");
  return types;
}

std::vector<std::uint8_t> HeaderBytes(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  if (bytes.size() < 8 + 8 + 13) return {};
  return {bytes.begin() + 16, bytes.begin() + 29};
}

::testing::AssertionResult SamePixels(const Image& image,
                                      const Raster& raster) {
  if (image.width != static_cast<std::uint32_t>(raster.width()) ||
      image.height != static_cast<std::uint32_t>(raster.rows())) {
    return ::testing::AssertionFailure()
           << "size " << image.width << "x" << image.height << " vs "
           << raster.width() << "x" << raster.rows();
  }
  for (int y = 0; y < raster.rows(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      const Rgb got = image.At(x, y);
      const Rgb want = raster.At(x, y);
      if (got != want) {
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is (" << int{got.r} << ", "
               << int{got.g} << ", " << int{got.b} << "), expected ("
               << int{want.r} << ", " << int{want.g} << ", " << int{want.b}
               << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

namespace {

const char* StyleName(text::FontStyle style) {
  return style == text::FontStyle::kBold ? "bold" : "normal";
}

}  // namespace

void FakeLettering::Prepare(text::FontStyle style) {
  log.push_back(std::string("prepare ") + StyleName(style));
}

std::optional<text::FontError> FakeLettering::Draw(std::string_view line,
                                                   text::FontStyle style,
                                                   int size, int visible_right,
                                                   text::GlyphSink& sink) {
  log.push_back(std::string("draw ") + StyleName(style) + " " +
                std::to_string(size) + " " + std::string(line));
  const bool fails = failure_ && failure_->line == line;
  if (draws_glyphs_ && (!fails || failure_->after_glyphs)) {
    const int advance = size * 3 / 5;
    const int top =
        -static_cast<int>(0.24f * (static_cast<float>(size) / 1.24f));
    for (std::size_t i = 0; i < line.size(); ++i) {
      const int x = static_cast<int>(i) * advance;
      if (x >= visible_right) break;
      const auto ch = static_cast<unsigned char>(line[i]);
      Square& made = squares_[{ch, size}];
      std::vector<std::uint8_t>& square = made.coverage;
      if (square.empty()) {
        square.assign(static_cast<std::size_t>(size * size), 0);
        for (int row = 0; row < size; ++row) {
          for (int col = 0; col < size; ++col) {
            const bool ink = col >= size / 8 && col < size * 5 / 8 &&
                             row >= size / 4 && row < size * 7 / 8;
            const int value = (col * 13 + row * 7 + ch) % 256;
            square[static_cast<std::size_t>(row * size + col)] =
                !ink                        ? 0
                : (col + row + ch) % 5 == 0 ? 255
                                            : static_cast<std::uint8_t>(value);
          }
        }
        made.runs = text::MakeGlyphRuns(square, size);
      }
      sink.Blend(text::GlyphSquare{x, top, size, square, &made.runs});
    }
  }
  if (fails) {
    return text::FontError{failure_->after_glyphs
                               ? text::FontError::Kind::kGlyph
                               : text::FontError::Kind::kNoSuchFont,
                           failure_->description};
  }
  return std::nullopt;
}

namespace {

// Blends glyph squares byte by byte in the text colour.
class PlainSink final : public text::GlyphSink {
 public:
  PlainSink(Raster& raster, Pixel anchor) : raster_(raster), anchor_(anchor) {}
  void Blend(const text::GlyphSquare& square) override {
    raster_.BlendSquare(anchor_.x + square.x, anchor_.y + square.y, square.size,
                        square.coverage, kTextColour);
  }

 private:
  Raster& raster_;
  Pixel anchor_;
};

}  // namespace

WholeSurface::WholeSurface(std::uint32_t height, Lettering& lettering)
    : raster_(kCanvasWidth, static_cast<int>(height)), lettering_(lettering) {}

void WholeSurface::Fill(Rgb colour) { raster_.Fill(colour); }

void WholeSurface::Line(Pixel a, Pixel b, int width, Rgb colour) {
  Mask stroke;
  LineMask(a, b, width, stroke);
  raster_.Paint(stroke, 0, 0, colour);
}

std::optional<text::FontError> WholeSurface::NodeElement(Pixel centre,
                                                         std::string_view label,
                                                         Rgb disc_colour) {
  raster_.Paint(DiscMask(kDiscRadius), centre.x, centre.y, disc_colour);
  const Pixel anchor = LabelAnchor(centre);
  PlainSink sink(raster_, anchor);
  return lettering_.Draw(label, text::FontStyle::kBold, kLabelSize,
                         kCanvasWidth - anchor.x, sink);
}

std::optional<text::FontError> WholeSurface::ReportLine(std::uint32_t index,
                                                        std::string_view line) {
  PlainSink sink(raster_, Pixel{start_x, static_cast<int>(ReportRow(index))});
  return lettering_.Draw(line, text::FontStyle::kNormal, kReportSize,
                         kCanvasWidth - start_x, sink);
}

}  // namespace picture::testing
