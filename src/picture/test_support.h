#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/lettering.h"
#include "picture/raster.h"
#include "picture/surface.h"
#include "text/glyph_runs.h"

namespace picture::testing {

// Runs each test in a fresh temporary folder and goes back afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path dir_;

 private:
  std::filesystem::path previous_;
};

// A PNG decoded with libpng into 8-bit RGB.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;

  [[nodiscard]] Rgb At(int x, int y) const;
};
[[nodiscard]] std::optional<Image> ReadPng(const std::string& path);

// Ways the file graph.png in the current folder can be made impossible to
// write, and the system error each gives.
struct UnwritablePicture {
  const char* name;
  void (*prepare)();
  int error_number;
};
inline const UnwritablePicture kUnwritablePictures[] = {
    {"a directory", [] { std::filesystem::create_directory("graph.png"); },
     EISDIR},
    {"a link to a full disk",
     [] { std::filesystem::create_symlink("/dev/full", "graph.png"); }, ENOSPC},
};

// Every byte of a file; empty when it cannot be read.
[[nodiscard]] std::vector<std::uint8_t> ReadBytes(const std::string& path);

// A chunk of a PNG file as stored: its type, its data and the CRC it
// carries.
struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
  std::uint32_t crc = 0;
};
// The chunks of a PNG file's bytes in order, as far as they are whole;
// nullopt when the signature is wrong.
struct ParsedPng {
  std::vector<Chunk> chunks;
  // Bytes follow the last whole chunk.
  bool truncated = false;
};
[[nodiscard]] std::optional<ParsedPng> ParseChunks(
    std::span<const std::uint8_t> bytes);
// CRC-32 as PNG defines it, computed bit by bit here so that it checks the
// writer's CRCs independently.
[[nodiscard]] std::uint32_t ReferenceCrc(std::string_view type,
                                         std::span<const std::uint8_t> data);
// pngcheck's verdict on a file; success when pngcheck is not installed,
// with a note in the log.
[[nodiscard]] ::testing::AssertionResult PngcheckAccepts(
    const std::string& path);

// The chunk types of a PNG file in file order, read straight from its
// bytes, and "<truncated>" after them when bytes follow the last whole
// chunk; empty when the signature is wrong.
[[nodiscard]] std::vector<std::string> ChunkTypes(const std::string& path);
// The 13 data bytes of the first chunk.
[[nodiscard]] std::vector<std::uint8_t> HeaderBytes(const std::string& path);

// Every pixel of `image` against `raster` (same size); reports the first
// mismatch.
[[nodiscard]] ::testing::AssertionResult SamePixels(const Image& image,
                                                    const Raster& raster);

// Texts without fonts. Every byte of a line becomes one size x size glyph
// square, advancing by 3/5 of the size and starting 0.24 em above the
// anchor as real glyphs do, whose coverage mixes empty, full and partial
// values. Calls and font preparations are logged in order.
class FakeLettering final : public Lettering {
 public:
  // Every Draw of `line` fails, as a real font fails the same text again.
  struct Failure {
    std::string line;
    std::string description;
    // Whether the failing call hands over its glyphs first, as a glyph
    // failure does.
    bool after_glyphs = false;
  };

  FakeLettering() = default;
  explicit FakeLettering(bool draws_glyphs) : draws_glyphs_(draws_glyphs) {}

  void FailAt(Failure failure) { failure_ = std::move(failure); }

  void Prepare(text::FontStyle style) override;
  std::optional<text::FontError> Draw(std::string_view line,
                                      text::FontStyle style, int size,
                                      int visible_right,
                                      text::GlyphSink& sink) override;

  // "prepare bold", "draw bold 40 <line>", ...
  std::vector<std::string> log;

 private:
  void DrawGlyphs(std::string_view line, int size, text::GlyphSink& sink);

  bool draws_glyphs_ = true;
  std::optional<Failure> failure_;
  // A square's coverage with its runs, which the canvas blends from.
  struct Square {
    std::vector<std::uint8_t> coverage;
    text::GlyphRuns runs;
  };
  // Squares by byte and size, kept as long as the lettering.
  std::map<std::pair<unsigned char, int>, Square> squares_;
};

// The whole picture in one raster, drawn with the plain raster calls (glyph
// squares byte by byte, whatever runs they come with): what the streamed
// canvas must reproduce.
class WholeSurface final : public Surface {
 public:
  WholeSurface(std::uint32_t height, Lettering& lettering);

  [[nodiscard]] const Raster& raster() const { return raster_; }

  void Fill(Rgb colour) override;
  void Line(Pixel a, Pixel b, int width, Rgb colour) override;
  [[nodiscard]] std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) override;
  [[nodiscard]] std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) override;

 private:
  Raster raster_;
  Lettering& lettering_;
};

}  // namespace picture::testing
