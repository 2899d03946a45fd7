// Draws scenes made from the input's bytes through draw_image and as the
// painter's order on one plain raster, with a lettering that may fail at one
// of the texts: the two must stop at the same place and agree on every
// pixel of a band of rows that the input picks.
//
// The reference draws only its band: a whole canvas drawn byte by byte
// under the fuzzer's tracing made about three runs a second. Over many runs
// the bands cover every row, the graph's and the report's alike.
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "picture/blitter.h"
#include "picture/drawing.h"
#include "picture/element.h"
#include "picture/painter.h"
#include "picture/raster.h"
#include "picture/recorder.h"
#include "picture/test_support.h"

namespace {

namespace pt = picture::testing;

// What one input may hold at most. The seeded scenes of the tests draw the
// crowded and dense graphs whole; here many small scenes a second reach more
// than a few large ones (in 30 seconds about 9 600 coverage features against
// 6 600 uncapped). Eight report lines still grow the canvas past its first
// 900 rows, and 48 nodes on the circle still overlap their discs.
constexpr std::size_t kMaxNodes = 48;
constexpr std::size_t kMaxLinks = 192;
constexpr std::size_t kMaxLoops = 24;
constexpr std::size_t kMaxReportLines = 8;

// Rows the reference draws: taller than a label and a disc, so that a band
// can hold a node element whole, and short beside the canvas.
constexpr int kBandRows = 64;

// A folder of its own for the picture file, gone when the process ends.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "picture_fuzz.XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] std::string File(const char* name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

// Blends glyph squares byte by byte, as the whole reference does.
class PlainSink final : public text::GlyphSink {
 public:
  PlainSink(picture::Raster& raster, picture::Pixel anchor)
      : raster_(raster), anchor_(anchor) {}
  void Add(const text::GlyphSquare& square) override {
    pt::BlendSquare(raster_, anchor_.x + square.x, anchor_.y + square.y,
                    square.size, square.coverage, picture::kTextColour);
  }

 private:
  picture::Raster& raster_;
  picture::Pixel anchor_;
};

struct PlainTarget {
  picture::Raster& raster;
  void BlendGlyph(int x, int y, const picture::Glyph& glyph,
                  picture::Rgb colour) {
    pt::BlendSquare(raster, x, y, glyph.size, glyph.coverage, colour);
  }
};

// The tests' whole reference (pt::WholeSurface), drawn on a band of rows:
// a raster band drops what falls outside it, so its rows are the whole
// canvas's.
class BandSurface final : public picture::Surface {
 public:
  BandSurface(int first_row, int rows, picture::Lettering& lettering)
      : raster_(picture::kCanvasWidth, rows, first_row),
        lettering_(lettering) {}

  [[nodiscard]] const picture::Raster& raster() const { return raster_; }

  void Fill(picture::Rgb colour) override {
    picture::Blitter(raster_).Fill(colour);
  }
  void Line(picture::Pixel a, picture::Pixel b, int width,
            picture::Rgb colour) override {
    pt::LineMaskPixelByPixel(a, b, width, stroke_, raster_.first_row(),
                             raster_.end_row());
    pt::PaintMask(raster_, stroke_, 0, 0, colour);
  }
  [[nodiscard]] std::optional<text::FontError> NodeElement(
      picture::Pixel centre, std::string_view label,
      picture::Rgb disc_colour) override {
    squares_.clear();
    picture::GlyphList sink(nullptr, squares_);
    auto error = lettering_.LayOut(
        label, text::FontStyle::kBold, picture::kLabelSize,
        picture::kCanvasWidth - picture::LabelAnchor(centre).x, sink);
    PlainTarget plain{raster_};
    picture::PaintElement(centre, disc_colour, squares_, plain);
    return error;
  }
  [[nodiscard]] std::optional<text::FontError> ReportLine(
      std::uint32_t index, std::string_view line) override {
    PlainSink sink(raster_,
                   picture::Pixel{picture::start_x,
                                  static_cast<int>(picture::ReportRow(index))});
    return lettering_.LayOut(line, text::FontStyle::kNormal,
                             picture::kReportSize,
                             picture::kCanvasWidth - picture::start_x, sink);
  }

 private:
  picture::Raster raster_;
  picture::Lettering& lettering_;
  picture::Mask stroke_;
  std::vector<picture::Glyph> squares_;
};

// What the pipeline and the reference keep from run to run: the file's
// folder and the two letterings, whose glyph squares are made once per
// process as a font's glyphs would be. They are all made before the first
// run: a run that leaves more memory than it found sets the fuzzer to
// search the heap for leaks, which costs more than the run.
struct Kept {
  Kept() {
    std::string every_byte(256, '\0');
    for (std::size_t i = 0; i < every_byte.size(); ++i) {
      every_byte[i] = static_cast<char>(i);
    }
    for (pt::FakeLettering* lettering : {&pipeline, &reference}) {
      for (const int size : {picture::kLabelSize, picture::kReportSize}) {
        std::vector<picture::Glyph> squares;
        picture::GlyphList sink(nullptr, squares);
        // No failure is set yet, so none can come.
        (void)lettering->LayOut(every_byte, text::FontStyle::kNormal, size,
                                std::numeric_limits<int>::max(), sink);
      }
    }
  }

  TempFolder folder;
  pt::FakeLettering pipeline;
  pt::FakeLettering reference;
  // The decoded file, its pixel memory kept: fresh pages for a few MB on
  // every run were a third of a small scene's time.
  pt::Image image;
};

// The PNG at `path` decoded with libpng into `image`, as pt::ReadPng does;
// false when it cannot be read whole.
bool ReadPngInto(const std::string& path, pt::Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return false;
  png.format = PNG_FORMAT_RGB;
  image.width = png.width;
  image.height = png.height;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    return false;
  }
  return true;
}

// The scene cut to the limits above, keeping its order: dropped nodes
// leave links to undeclared ids, which scenes have anyway.
void Cap(pt::Scene& scene) {
  graph::NodeList capped;
  std::size_t links = 0;
  for (const graph::Node node : scene.nodes) {
    if (capped.size() == kMaxNodes) break;
    const auto kept = node.neighbors.first(
        std::min(node.neighbors.size(), kMaxLinks - links));
    capped.push_back(node.id, kept);
    links += kept.size();
  }
  scene.nodes = std::move(capped);
  if (scene.loops.size() > kMaxLoops) scene.loops.resize(kMaxLoops);
  std::size_t end = 0;
  for (std::size_t line = 0; line < kMaxReportLines && end != std::string::npos;
       ++line) {
    end = scene.report.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  if (end != std::string::npos) scene.report.resize(end);
}

// No text ever holds a line feed, so this failure never comes.
const pt::FakeLettering::Failure kNoFailure{"\n", "never", false};

::testing::AssertionResult BandMatches(
    Kept& kept, const pt::Scene& scene,
    const std::optional<pt::FakeLettering::Failure>& failure, int band_pick,
    const picture::Stages& stages) {
  kept.pipeline.FailAt(failure.value_or(kNoFailure));
  kept.reference.FailAt(failure.value_or(kNoFailure));
  const std::string path = kept.folder.File("graph.png");
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  const std::uint32_t canvas_rows =
      *picture::CanvasHeight(picture::CountLines(scene.report));
  const std::optional<picture::DrawError> error = picture::DrawPicture(
      scene.nodes, scene.loops, scene.report, kept.pipeline, path, stages);
  const auto height = static_cast<int>(canvas_rows);
  const int rows = std::min(kBandRows, height);
  BandSurface band(band_pick % (height - rows + 1), rows, kept.reference);
  const auto painted =
      picture::Paint(scene.nodes, scene.loops, scene.report, band);
  const std::string want =
      painted ? picture::DescribeFontError(*painted) : std::string("success");
  const std::string got = error ? error->description : std::string("success");
  if (got != want) {
    return ::testing::AssertionFailure()
           << "draw_image gave " << got << ", the reference " << want;
  }
  if (!ReadPngInto(path, kept.image)) {
    return ::testing::AssertionFailure() << "no readable picture";
  }
  if (kept.image.width != picture::kCanvasWidth ||
      kept.image.height != static_cast<std::uint32_t>(height)) {
    return ::testing::AssertionFailure()
           << "size " << kept.image.width << "x" << kept.image.height;
  }
  return pt::SameRows(kept.image, band.raster());
}

// The band's place from every byte of the input (FNV-1a), not from the
// choices, which end at 0 once the bytes run out and would always pick the
// top rows.
int BandPick(std::span<const std::uint8_t> input) {
  std::uint32_t hash = 2166136261U;
  for (const std::uint8_t byte : input) hash = (hash ^ byte) * 16777619U;
  return static_cast<int>(hash >> 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static Kept kept;
  pt::ByteChoices choices({data, size});
  pt::Scene scene = pt::RandomScene(choices);
  Cap(scene);
  std::optional<pt::FakeLettering::Failure> failure;
  if (choices.OneIn(2)) failure = RandomFailure(scene, choices);
  // Mostly as a run draws, else with one of the layer settings.
  picture::Stages stages;
  if (const std::uint64_t setting = choices.Below(8); setting < 4) {
    stages = pt::LayerSetting(setting);
  }
  const int band_pick = BandPick({data, size});
  const auto result = BandMatches(kept, scene, failure, band_pick, stages);
  if (!result) {
    std::fprintf(stderr, "%s, band from %d: %s%s%s\n", Describe(scene).c_str(),
                 band_pick, result.message(), failure ? "; failing at " : "",
                 failure ? failure->line.c_str() : "");
    std::abort();
  }
  return 0;
}
