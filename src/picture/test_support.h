#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "picture/drawing.h"
#include "picture/glyph_runs.h"
#include "picture/lettering.h"
#include "picture/raster.h"
#include "picture/shapes.h"
#include "picture/surface.h"

namespace picture {

// Colours in test failures as (r, g, b).
void PrintTo(const Rgb& colour, std::ostream* out);

// A shape as the tests' references hold it: solid runs, then partly
// covered pixels, never solid nor empty.
struct Mask {
  using Run = SolidRun;
  struct Edge {
    int x = 0;
    int y = 0;
    Weight weight = 0;
  };
  std::vector<Run> runs;
  std::vector<Edge> edges;

  void Clear() {
    runs.clear();
    edges.clear();
  }
};

}  // namespace picture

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

// Every Highway target compiled into the blitter, one bit each, and the
// name a test takes from one.
[[nodiscard]] std::vector<std::int64_t> CompiledTargets();
[[nodiscard]] std::string TargetName(
    const ::testing::TestParamInfo<std::int64_t>& target);
// Puts the blitter's kernels on `target` alone, until ChooseBestTarget;
// false, choosing nothing, when this CPU lacks it.
[[nodiscard]] bool ChooseTarget(std::int64_t target);
void ChooseBestTarget();
// The bytes of a whole vector on the target the kernels run on now.
[[nodiscard]] std::size_t VectorBytes();
// Records that target and its VectorBytes as the running test's properties
// "target" and "vector_bytes": under an emulator, one target name may run
// with several widths.
void RecordTarget();

// A test in a fresh temporary folder with the blitter's kernels on one
// Highway target (the parameter): every target compiled in is tried, one
// this CPU lacks is reported skipped rather than passed.
class TargetTest : public TempDirTest,
                   public ::testing::WithParamInterface<std::int64_t> {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Pixel (x, y) of `raster`.
// REQUIRES: the pixel lies in the band.
[[nodiscard]] Rgb PixelAt(const Raster& raster, int x, int y);
// Puts `colour` with `weight` on pixel (x, y) by the blending rule; nothing
// outside the band.
void PutPixel(Raster& raster, int x, int y, Rgb colour, Weight weight);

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
// Whether pngcheck is on PATH: tests that ask it skip (GTEST_SKIP) without.
[[nodiscard]] bool HasPngcheck();
// pngcheck's verdict on a file. REQUIRES: HasPngcheck().
[[nodiscard]] ::testing::AssertionResult PngcheckAccepts(
    const std::string& path);

// The chunk types of a PNG file in file order, read straight from its
// bytes, and "<truncated>" after them when bytes follow the last whole
// chunk; empty when the signature is wrong.
[[nodiscard]] std::vector<std::string> ChunkTypes(const std::string& path);
// The 13 data bytes of the first chunk.
[[nodiscard]] std::vector<std::uint8_t> HeaderBytes(const std::string& path);

// Every pixel of the rows `band` holds against the same rows of `image`,
// which must be as wide and reach them; reports the first mismatch.
[[nodiscard]] ::testing::AssertionResult SameRows(const Image& image,
                                                  const Raster& band);
// Every pixel of `image` against `raster` (same size, starting at canvas
// row 0); reports the first mismatch.
[[nodiscard]] ::testing::AssertionResult SamePixels(const Image& image,
                                                    const Raster& raster);

// The mask of the stroke of `width` from `a` to `b` found the slow way,
// every pixel near its segment weighed on its own (Stroke::WeightAt), in
// rows first_row <= y < end_row: what the row-by-row scan of DrawStroke
// must match.
void LineMaskPixelByPixel(Pixel a, Pixel b, int width, Mask& out,
                          int first_row = INT_MIN, int end_row = INT_MAX);
// The node disc of `radius` around (0, 0) as a mask (DiscCoverage).
[[nodiscard]] Mask DiscMask(int radius);
// A size x size square of weights (row-major) with its top-left corner at
// canvas pixel (x, y), blended byte by byte: the plain rule that glyph runs
// must match.
void BlendSquare(Raster& raster, int x, int y, int size,
                 std::span<const std::uint8_t> weights, Rgb colour);
// `mask` with its origin at canvas pixel (dx, dy), through the blitter's
// solid runs and edge pixels.
void PaintMask(Raster& raster, const Mask& mask, int dx, int dy, Rgb colour);

// Texts without fonts. Every byte of a line becomes one size x size glyph
// square, advancing by 3/5 of the size and starting 0.24 em above the
// anchor as real glyphs do, whose coverage mixes full and partial values
// and inks the whole square, so that what clips a glyph shows. Calls and font
// preparations are logged in order.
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

  std::optional<text::FontError> LayOut(std::string_view line,
                                        text::FontStyle style, int size,
                                        int visible_right,
                                        text::GlyphSink& sink) override;

 private:
  void DrawGlyphs(std::string_view line, int size, text::GlyphSink& sink);
  [[nodiscard]] std::optional<text::FontError> FailureOf(
      std::string_view line) const;

  bool draws_glyphs_ = true;
  std::optional<Failure> failure_;
  // A square's coverage, kept where it is: the picture knows squares by
  // where their coverage lies.
  struct Square {
    std::vector<std::uint8_t> coverage;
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
  [[nodiscard]] Raster TakeRaster() && { return std::move(raster_); }

  void Fill(Rgb colour) override;
  void Line(Pixel a, Pixel b, int width, Rgb colour) override;
  [[nodiscard]] std::optional<text::FontError> NodeElement(
      Pixel centre, std::string_view label, Rgb disc_colour) override;
  [[nodiscard]] std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) override;

 private:
  Raster raster_;
  // Made once: thousands of node elements would each make it again.
  Lettering& lettering_;
};

// What draw_image takes over: the whole input of one picture.
struct Scene {
  graph::NodeList nodes;
  std::vector<graph::Path> loops;
  std::string report;
};

// "12 nodes (3 ids twice), 40 links, 5 loops, 7 report lines (longest 96
// bytes)": enough to tell a failing scene's kind at a glance.
[[nodiscard]] std::string Describe(const Scene& scene);

// The picture draw_image leaves at `path`, drawn through the whole
// pipeline, and what it returned. `image` is empty when no readable file
// was left. An older file at `path` is removed first.
struct Drawn {
  std::optional<DrawError> error;
  std::optional<Image> image;
};
// The switches of the stages below the canvas, as the canvas takes them.
struct Stages {
  CullMode cull = CullMode::kAuto;
  Replay replay = Replay::kAuto;
};
[[nodiscard]] Drawn DrawnPicture(const Scene& scene, Lettering& lettering,
                                 const std::string& path,
                                 const Stages& stages = {});

// The same picture by the painter's order on one plain raster of the whole
// canvas, and the description draw_image would give its failure.
// REQUIRES: the report's height fits the canvas arithmetic.
struct Reference {
  std::optional<std::string> error;
  Raster raster;
};
[[nodiscard]] Reference ReferencePicture(const Scene& scene,
                                         Lettering& lettering);

// Whether the pipeline and the reference agree on `scene`, each with its
// own FakeLettering failing at `failure` (if any): the same error, and
// every pixel of the file as the reference drew it. `path` is where the
// pipeline writes, on a canvas with `stages`.
[[nodiscard]] ::testing::AssertionResult PipelineMatchesReference(
    const Scene& scene, const std::optional<FakeLettering::Failure>& failure,
    const std::string& path, const Stages& stages = {});

// Layer setting `seed` % 4 of the stages: culling forced on without
// replays, culling forced on, culling forced off, or no replays. Each must
// draw what the default draws.
[[nodiscard]] Stages LayerSetting(std::uint64_t seed);

// Where the choices of a random scene come from. 0 is always the plainest
// choice, so that a fuzz input running out of bytes ends in plain scenes.
class Choices {
 public:
  virtual ~Choices() = default;
  // A number from 0 to count - 1. REQUIRES: count > 0.
  [[nodiscard]] virtual std::uint64_t Below(std::uint64_t count) = 0;
  // A 1 in `count` chance; never once the choices run out.
  [[nodiscard]] bool OneIn(std::uint64_t count) {
    return Below(count) + 1 == count;
  }
};

// Choices from a seeded generator whose output the standard fixes, so a
// seed names the same scene everywhere.
class SeededChoices final : public Choices {
 public:
  explicit SeededChoices(std::uint64_t seed) : engine_(seed) {}
  [[nodiscard]] std::uint64_t Below(std::uint64_t count) override {
    return engine_() % count;
  }

 private:
  std::mt19937_64 engine_;
};

// Choices read from a fuzz input, as few bytes per choice as its range
// needs; 0 once the bytes run out.
class ByteChoices final : public Choices {
 public:
  explicit ByteChoices(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] std::uint64_t Below(std::uint64_t count) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// A random scene: empty, sparse, dense (many links over few pixels, most
// of them under later ones) or crowded (so many nodes that their pixels
// coincide), with repeated ids, self links, undeclared neighbours, short
// and 20-digit labels, loops over shared nodes and loops repeated many
// times, and a report of 1 to a few dozen lines, some wider than the
// canvas.
[[nodiscard]] Scene RandomScene(Choices& choices);

// A failure at one of the scene's texts (a label or a report line), before
// or after its glyphs are handed over.
[[nodiscard]] FakeLettering::Failure RandomFailure(const Scene& scene,
                                                   Choices& choices);

}  // namespace picture::testing
