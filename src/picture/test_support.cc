/*
 * Gives the picture tests their fixtures, PNG readers, plain reference drawing and random scenes.
 * DrawnPicture runs the real pipeline and reads its file back, while ReferencePicture paints the
 * same scene on a WholeSurface, which weighs strokes pixel by pixel and blends glyph squares byte
 * by byte. PipelineMatchesReference compares the two, first by error text and then by pixels.
 * Random scenes and failures come from a Choices source, so the same choices in the same order
 * give the same scene. Fixtures change the process's working folder and chosen instruction set,
 * and undo both in TearDown.
 */
#include "picture/test_support.h"

#include <hwy/targets.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <utility>

#include "picture/chart.h"
#include "picture/painter.h"

// A vector's width, compiled once per instruction set.
#undef HWY_TARGET_INCLUDE
// Highway includes this path again for each further instruction set, so it must name this very
// source. What must exist once, such as the helpers below, stays inside HWY_ONCE.
#define HWY_TARGET_INCLUDE "picture/test_support.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace picture::testing {
namespace HWY_NAMESPACE {

// Lanes counts the elements of a full vector, and with one-byte elements that count is the size in
// bytes, for example 32 for 256-bit vectors.
std::size_t WholeVectorBytes() {
  return hwy::HWY_NAMESPACE::Lanes(
      hwy::HWY_NAMESPACE::ScalableTag<std::uint8_t>());
}

}  // namespace HWY_NAMESPACE
}  // namespace picture::testing
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace picture {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// Rgb. The int conversions print channels as numbers, since a uint8_t would stream as a character.
void PrintTo(const Rgb& colour, std::ostream* out) {
  *out << "(" << int{colour.r} << ", " << int{colour.g} << ", " << int{colour.b}
       << ")";
}

}  // namespace picture

#include "picture/element.h"
#include "picture/recorder.h"
#include "picture/shapes.h"

namespace picture::testing {

// y is a row of the canvas, not an index into the band, and must be a row the raster holds; x must
// lie below its width.
Rgb PixelAt(const Raster& raster, int x, int y) {
  const std::uint8_t* pixel = raster.Row(y).data() + 3 * x;
  return Rgb{pixel[0], pixel[1], pixel[2]};
}

void PutPixel(Raster& raster, int x, int y, Rgb colour, Weight weight) {
  Blitter(raster).Edge(x, y, weight, colour);
}

void TempDirTest::SetUp() {
  previous_ = std::filesystem::current_path();
  std::string pattern =
      (std::filesystem::temp_directory_path() / "picture_test.XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the folder's real name only after this
  // call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  std::filesystem::current_path(dir_);
}

void TempDirTest::TearDown() {
  // Goes back before deleting, so the process does not stay in a removed folder. The error_code
  // overload keeps a failed removal from throwing.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::int64_t> CompiledTargets() {
  std::vector<std::int64_t> targets;
  // Walks the set bits from the lowest: bits & -bits isolates one and bits & (bits - 1) clears it.
  // A mask of 0b1010 gives 2, then 8.
  for (std::int64_t bits = HWY_TARGETS; bits != 0; bits &= bits - 1) {
    targets.push_back(bits & -bits);
  }
  return targets;
}

std::string TargetName(const ::testing::TestParamInfo<std::int64_t>& target) {
  return hwy::TargetName(target.param);
}

// On false the earlier choice stays in force. On true the choice holds for the whole process until
// ChooseBestTarget or another call replaces it.
bool ChooseTarget(std::int64_t target) {
  if ((hwy::SupportedTargets() & target) == 0) return false;
  hwy::SetSupportedTargetsForTest(target);
  return true;
}

// A mask of 0 drops the override, so dispatch goes by what the CPU supports again.
void ChooseBestTarget() { hwy::SetSupportedTargetsForTest(0); }

HWY_EXPORT(WholeVectorBytes);

// Dispatches at run time, so the answer follows the target chosen last.
std::size_t VectorBytes() { return HWY_DYNAMIC_DISPATCH(WholeVectorBytes)(); }

void RecordTarget() {
  ::testing::Test::RecordProperty("target",
                                  hwy::TargetName(hwy::SupportedTargets()));
  ::testing::Test::RecordProperty("vector_bytes",
                                  static_cast<int>(VectorBytes()));
}

// The folder comes first because TearDown, which GoogleTest also runs after a skip, restores it in
// any case. The target is recorded only once chosen, since RecordTarget reads the current choice.
void TargetTest::SetUp() {
  TempDirTest::SetUp();
  if (!ChooseTarget(GetParam())) {
    GTEST_SKIP() << "this CPU has no " << hwy::TargetName(GetParam());
  }
  RecordTarget();
}

void TargetTest::TearDown() {
  ChooseBestTarget();
  TempDirTest::TearDown();
}

// In an image 800 wide, pixel (2, 1) starts at byte 3 * (800 + 2) = 2406. The position must lie
// inside the image, as no range is checked.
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
  // Setting the format between the two read calls makes libpng convert any kind of PNG to three
  // bytes per pixel. PNG_IMAGE_SIZE depends on it, so the buffer can be sized only afterwards.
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

// A file that cannot be opened gives an empty vector, the same as an empty file.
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

// Splits a PNG into its chunks without judging them: the stored checksum is kept beside the data,
// for a caller to hold against ReferenceCrc. Only a wrong signature gives no result; a damaged
// tail still returns the whole chunks before it.
std::optional<ParsedPng> ParseChunks(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || !std::equal(std::begin(kSignature),
                                      std::end(kSignature), bytes.begin())) {
    return std::nullopt;
  }
  ParsedPng png;
  std::size_t at = 8;
  // A chunk takes 12 bytes besides its data: length, type and checksum of 4 each. at never passes
  // the end, so the unsigned subtraction cannot wrap.
  while (bytes.size() - at >= 12) {
    const std::uint32_t length = BigEndian(bytes, at);
    // Compares the length with what is left instead of adding it to at. With 20 bytes left and a
    // length of 9, only 8 remain for data, so the loop stops.
    if (bytes.size() - at - 12 < length) break;
    const auto data = bytes.subspan(at + 8, length);
    png.chunks.push_back(
        Chunk{std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 8)),
              {data.begin(), data.end()},
              BigEndian(bytes, at + 8 + length)});
    at += 12 + std::size_t{length};
  }
  // Set both by a tail too short for a chunk and by a length reaching past the end.
  png.truncated = at != bytes.size();
  return png;
}

// The CRC-32 that PNG uses, computed one bit at a time without a table. It covers the type and the
// data but not the length field, so the type has to be fed in first.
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

bool HasPngcheck() {
  return std::system("command -v pngcheck > /dev/null 2>&1") == 0;
}

::testing::AssertionResult PngcheckAccepts(const std::string& path) {
  // The output lands in the current folder, which is the test's own under TempDirTest, and is read
  // back for the failure message.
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
  // The marker comes last, so a comparison with an expected list of types also fails for a file
  // with a damaged tail. An unreadable file gives an empty list instead.
  if (png->truncated) types.emplace_back("<truncated>");
  return types;
}

std::vector<std::uint8_t> HeaderBytes(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  // The header data starts after the 8-byte signature and the first chunk's 4-byte length and
  // 4-byte type, at byte 16, and its 13 bytes end before byte 29.
  if (bytes.size() < 8 + 8 + 13) return {};
  return {bytes.begin() + 16, bytes.begin() + 29};
}

::testing::AssertionResult SameRows(const Image& image, const Raster& band) {
  if (image.width != static_cast<std::uint32_t>(band.width()) ||
      band.end_row() > static_cast<std::int64_t>(image.height)) {
    return ::testing::AssertionFailure()
           << "rows " << band.first_row() << " to " << band.end_row() << " of "
           << band.width() << " pixels outside an image of " << image.width
           << "x" << image.height;
  }
  const std::size_t row_bytes = 3 * std::size_t{image.width};
  for (int y = band.first_row(); y < band.end_row(); ++y) {
    // Whole rows first: pixel by pixel is slow under a fuzzer's coverage
    // tracing.
    if (std::memcmp(image.rgb.data() + static_cast<std::size_t>(y) * row_bytes,
                    band.Row(y).data(), row_bytes) == 0) {
      continue;
    }
    // Reached only for a row known to differ, to name its first wrong pixel.
    for (int x = 0; x < band.width(); ++x) {
      const Rgb got = image.At(x, y);
      const Rgb want = PixelAt(band, x, y);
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

::testing::AssertionResult SamePixels(const Image& image,
                                      const Raster& raster) {
  if (image.width != static_cast<std::uint32_t>(raster.width()) ||
      image.height != static_cast<std::uint32_t>(raster.rows())) {
    return ::testing::AssertionFailure()
           << "size " << image.width << "x" << image.height << " vs "
           << raster.width() << "x" << raster.rows();
  }
  // SameRows alone would accept a band of a taller image; the size check above demands the whole
  // picture.
  return SameRows(image, raster);
}

std::optional<text::FontError> FakeLettering::FailureOf(
    std::string_view line) const {
  // Failures go by text, so every label or report line with this text fails, however often it is
  // laid out.
  if (!failure_ || failure_->line != line) return std::nullopt;
  return text::FontError{failure_->after_glyphs
                             ? text::FontError::Kind::kGlyph
                             : text::FontError::Kind::kNoSuchFont,
                         failure_->description};
}

// Lays out made-up glyphs whose weights depend only on character, size and position, so two
// instances given the same calls draw the same pixels without any font. An error is returned after
// the glyphs went to the sink.
std::optional<text::FontError> FakeLettering::LayOut(std::string_view line,
                                                     text::FontStyle /*style*/,
                                                     int size,
                                                     int visible_right,
                                                     text::GlyphSink& sink) {
  const bool fails = failure_ && failure_->line == line;
  // A failing line either draws its glyphs and then reports the error, or draws nothing, depending
  // on after_glyphs.
  if (draws_glyphs_ && (!fails || failure_->after_glyphs)) {
    // At size 40 the advance is 24, so neighbouring squares overlap by 16 columns and their
    // blending order matters.
    const int advance = size * 3 / 5;
    // The cast truncates before the sign is applied: size 40 gives 7.74 and so -7, size 30 gives
    // 5.8 and so -5.
    const int top =
        -static_cast<int>(0.24f * (static_cast<float>(size) / 1.24f));
    for (std::size_t i = 0; i < line.size(); ++i) {
      const int x = static_cast<int>(i) * advance;
      // Squares only move right, so the first one starting at or past the limit ends the line. At
      // size 30 with a limit of 780 the last one starts at 774.
      if (x >= visible_right) break;
      // Bytes of the bullet's UTF-8 form are above 127. As a signed char they would be negative
      // and could make the remainder below negative too.
      const auto ch = static_cast<unsigned char>(line[i]);
      Square& made = squares_[{ch, size}];
      std::vector<std::uint8_t>& square = made.coverage;
      // Each pair of character and size is filled once; an empty vector marks one that is not made
      // yet.
      if (square.empty()) {
        square.assign(static_cast<std::size_t>(size * size), 0);
        for (int row = 0; row < size; ++row) {
          for (int col = 0; col < size; ++col) {
            // Never 0: ink reaches every row and column of the square, so
            // that a window or band a row too small shows.
            const int value = (col * 13 + row * 7 + ch) % 255 + 1;
            // For 'A' (65) the top left weight is 255, as 65 divides by 5, and the one to its
            // right is (13 + 65) % 255 + 1 = 79.
            square[static_cast<std::size_t>(row * size + col)] =
                (col + row + ch) % 5 == 0 ? 255
                                          : static_cast<std::uint8_t>(value);
          }
        }
      }
      sink.Add(text::GlyphSquare{x, top, size, square});
    }
  }
  return FailureOf(line);
}

void LineMaskPixelByPixel(Pixel a, Pixel b, int width, Mask& out, int first_row,
                          int end_row) {
  // Callers reuse one mask for many strokes, so what the last one left must go.
  out.Clear();
  const Stroke stroke(a, b, width);
  // Every reference compares whole rasters or runs with the drawing's, so a
  // pixel the bounds left out shows as one that the drawing painted and
  // the reference did not.
  const StrokeBounds bounds(a, b, width);
  // Rows are cut to the stroke's own and to first_row up to, not including, end_row. Each pixel is
  // visited once, so none can be listed twice.
  for (int y = std::max(stroke.first_row(), first_row);
       y <= stroke.last_row() && y < end_row; ++y) {
    const StrokeBounds::Columns columns = bounds.InRows(y, y);
    for (int x = columns.x0; x <= columns.x1; ++x) {
      const Weight weight = stroke.WeightAt(x, y);
      if (weight == kSolid) {
        AddSolidPixel(out.runs, x, y);
      } else if (weight != 0) {
        out.edges.push_back({x, y, weight});
      }
    }
  }
}

// The mask is centred on (0, 0), so half its coordinates are negative and PaintMask's dx and dy
// move it to a node.
Mask DiscMask(int radius) {
  const std::vector<Weight> square = DiscCoverage(radius);
  const int reach = radius + 1;
  // Radius 30 gives a reach of 31 and a side of 63, which puts the centre at index 31 * 63 + 31 =
  // 1984. The side must agree with the layout of DiscCoverage.
  const int side = 2 * reach + 1;
  Mask mask;
  for (int y = -reach; y <= reach; ++y) {
    for (int x = -reach; x <= reach; ++x) {
      const Weight weight =
          square[static_cast<std::size_t>((y + reach) * side + x + reach)];
      if (weight == kSolid) {
        AddSolidPixel(mask.runs, x, y);
      } else if (weight != 0) {
        mask.edges.push_back({x, y, weight});
      }
    }
  }
  return mask;
}

void BlendSquare(Raster& raster, int x, int y, int size,
                 std::span<const std::uint8_t> weights, Rgb colour) {
  // Only the band's rows: a band drops the rest, and most squares lie
  // outside a band.
  const int first = std::clamp(raster.first_row() - y, 0, size);
  // The lower limit is first, so a square wholly above the band gives an empty loop. For rows 10
  // to 59, a square of size 24 at y = 52 keeps its rows 0 to 7.
  const int end = std::clamp(raster.end_row() - y, first, size);
  for (int row = first; row < end; ++row) {
    for (int col = 0; col < size; ++col) {
      PutPixel(raster, x + col, y + row, colour,
               weights[static_cast<std::size_t>(row * size + col)]);
    }
  }
}

void PaintMask(Raster& raster, const Mask& mask, int dx, int dy, Rgb colour) {
  Blitter blitter(raster);
  for (const Mask::Run& run : mask.runs) {
    blitter.Solid(run.y + dy, run.x0 + dx, run.x1 + dx, colour);
  }
  for (const Mask::Edge& edge : mask.edges) {
    blitter.Edge(edge.x + dx, edge.y + dy, edge.weight, colour);
  }
}

namespace {

// Blends glyph squares byte by byte in the text colour.
class PlainSink final : public text::GlyphSink {
 public:
  PlainSink(Raster& raster, Pixel anchor) : raster_(raster), anchor_(anchor) {}
  void Add(const text::GlyphSquare& square) override {
    BlendSquare(raster_, anchor_.x + square.x, anchor_.y + square.y,
                square.size, square.coverage, kTextColour);
  }

 private:
  // Held by reference, so the raster must outlive the sink.
  Raster& raster_;
  Pixel anchor_;
};

// Draws on a raster as Raster does, glyph squares byte by byte.
struct PlainTarget {
  Raster& raster;
  void BlendGlyph(int x, int y, const Glyph& glyph, Rgb colour) {
    BlendSquare(raster, x, y, glyph.size, glyph.coverage, colour);
  }
};

}  // namespace

WholeSurface::WholeSurface(std::uint32_t height, Lettering& lettering)
    : raster_(kCanvasWidth, static_cast<int>(height)), lettering_(lettering) {}

void WholeSurface::Fill(Rgb colour) { Blitter(raster_).Fill(colour); }

void WholeSurface::Line(Pixel a, Pixel b, int width, Rgb colour) {
  Mask stroke;
  LineMaskPixelByPixel(a, b, width, stroke);
  PaintMask(raster_, stroke, 0, 0, colour);
}

std::optional<text::FontError> WholeSurface::NodeElement(Pixel centre,
                                                         std::string_view label,
                                                         Rgb disc_colour) {
  std::vector<Glyph> squares;
  GlyphList sink(nullptr, squares);
  // The room to the right is counted from the label's anchor, not from the node: a centre at x =
  // 400 puts the anchor at 390 and leaves 410 pixels.
  auto error = lettering_.LayOut(label, text::FontStyle::kBold, kLabelSize,
                                 kCanvasWidth - LabelAnchor(centre).x, sink);
  // Byte by byte, so that the pipeline's blends from runs are held against
  // the plain rule.
  PlainTarget plain{raster_};
  // Painted even when the layout failed, because the disc and any glyphs laid out before the
  // failure belong in the picture.
  PaintElement(centre, disc_colour, squares, plain);
  return error;
}

std::optional<text::FontError> WholeSurface::ReportLine(std::uint32_t index,
                                                        std::string_view line) {
  PlainSink sink(raster_, Pixel{start_x, static_cast<int>(ReportRow(index))});
  return lettering_.LayOut(line, text::FontStyle::kNormal, kReportSize,
                           kCanvasWidth - start_x, sink);
}

namespace {

// The report's lines as draw_image cuts them: at line feeds, a final line
// feed starting no further line.
std::vector<std::string> SplitLines(std::string_view report) {
  std::vector<std::string> lines;
  ReportLines cut(report);
  while (const auto line = cut.Next()) lines.emplace_back(*line);
  return lines;
}

}  // namespace

std::string Describe(const Scene& scene) {
  std::set<std::uint64_t> ids;
  std::size_t links = 0;
  for (const graph::Node& node : scene.nodes) {
    ids.insert(node.id);
    links += node.neighbors.size();
  }
  std::size_t longest = 0;
  const std::vector<std::string> lines = SplitLines(scene.report);
  for (const std::string& line : lines) {
    longest = std::max(longest, line.size());
  }
  // Repeated ids are the nodes beyond the distinct ones: ids 5, 5 and 7 count as one repeat. The
  // longest line is measured in bytes, so a bullet counts as three.
  return std::to_string(scene.nodes.size()) + " nodes (" +
         std::to_string(scene.nodes.size() - ids.size()) + " repeated ids), " +
         std::to_string(links) + " links, " +
         std::to_string(scene.loops.size()) + " loops, " +
         std::to_string(lines.size()) + " report lines (longest " +
         std::to_string(longest) + " bytes)";
}

Drawn DrawnPicture(const Scene& scene, Lettering& lettering,
                   const std::string& path, const Stages& stages) {
  std::error_code ignored;
  // Without this, a picture left at the path by an earlier call could be read back as the result
  // of this one.
  std::filesystem::remove(path, ignored);
  Drawn drawn;
  drawn.error = DrawPicture(scene.nodes, scene.loops, scene.report, lettering,
                            path, stages);
  // Read even after an error, since a font failure must still leave a picture to compare.
  drawn.image = ReadPng(path);
  return drawn;
}

Reference ReferencePicture(const Scene& scene, Lettering& lettering) {
  // The report must have a line count for which CanvasHeight returns a value.
  WholeSurface whole(*CanvasHeight(CountLines(scene.report)), lettering);
  const auto error = Paint(scene.nodes, scene.loops, scene.report, whole);
  Reference reference{std::nullopt, std::move(whole).TakeRaster()};
  if (error) reference.error = DescribeFontError(*error);
  return reference;
}

::testing::AssertionResult PipelineMatchesReference(
    const Scene& scene, const std::optional<FakeLettering::Failure>& failure,
    const std::string& path, const Stages& stages) {
  // Two separate instances, set to fail alike, so that neither drawing depends on state the other
  // left behind.
  FakeLettering lettering;
  FakeLettering reference_lettering;
  if (failure) {
    lettering.FailAt(*failure);
    reference_lettering.FailAt(*failure);
  }
  const Drawn drawn = DrawnPicture(scene, lettering, path, stages);
  const Reference reference = ReferencePicture(scene, reference_lettering);
  // Both outcomes become text, with "success" for no error, so one comparison covers a missing, an
  // unexpected and a different failure.
  const std::string got =
      drawn.error ? drawn.error->description : std::string("success");
  const std::string want = reference.error.value_or("success");
  if (got != want) {
    return ::testing::AssertionFailure()
           << "draw_image gave " << got << ", the reference " << want;
  }
  if (!drawn.image) {
    return ::testing::AssertionFailure() << "no readable picture at " << path;
  }
  return SamePixels(*drawn.image, reference.raster);
}

Stages LayerSetting(std::uint64_t seed) {
  switch (seed % 4) {
    case 0:
      return {CullMode::kOn, Replay::kOff};
    case 1:
      return {CullMode::kOn, Replay::kAuto};
    case 2:
      return {CullMode::kOff, Replay::kAuto};
    default:
      return {CullMode::kAuto, Replay::kOff};
  }
}

// Takes only as many bytes as count - 1 needs, lowest first: none for a count of 1, one for 256,
// two for 257. Bytes 0x2C, 0x01 with count 1000 give 300. Once the input runs out the missing
// bytes read as 0, so every input gives a full scene. count must be at least 1.
std::uint64_t ByteChoices::Below(std::uint64_t count) {
  std::uint64_t value = 0;
  int shift = 0;
  for (std::uint64_t left = count - 1; left != 0 && !bytes_.empty();
       left >>= 8, shift += 8) {
    value |= std::uint64_t{bytes_.front()} << shift;
    bytes_ = bytes_.subspan(1);
  }
  return value % count;
}

namespace {

// An id of 1 to `max_digits` digits; 20 digits make the widest labels.
std::uint64_t RandomId(Choices& choices, std::uint64_t max_digits = 20) {
  const auto digits = static_cast<int>(1 + choices.Below(max_digits));
  // low is the smallest number with that many digits: 3 digits give 100 to 999, and one digit 1 to
  // 9, so 0 never comes up. For 20 digits, low * 10 would overflow, so the range ends at the
  // type's maximum.
  std::uint64_t low = 1;
  for (int i = 1; i < digits; ++i) low *= 10;
  const std::uint64_t high =
      digits == 20 ? std::numeric_limits<std::uint64_t>::max() : low * 10 - 1;
  return low + choices.Below(high - low + 1);
}

struct Profile {
  // How often the profile comes up, against the others.
  std::uint64_t weight;
  std::uint64_t min_nodes;
  // An exclusive bound, at least 1: the dense row gives 3 to 202 nodes, and the empty row's 0 and
  // 1 give none.
  std::uint64_t more_nodes;
  // Inclusive, unlike more_nodes: a node gets 0 to this many links.
  std::uint64_t max_links;
  // Of the node ids.
  std::uint64_t max_digits;
};
constexpr Profile kProfiles[] = {
    // Sparse: a few nodes and links, each shape mostly in plain view.
    {3, 1, 12, 4, 20},
    // Empty: no node at all.
    {1, 0, 1, 0, 20},
    // Dense: thousands of links over few pixels.
    {2, 3, 200, 40, 20},
    // Crowded: nodes closer than a pixel apart on the circle, with short
    // labels since thousands are drawn.
    {2, 1500, 1500, 2, 4},
};

const Profile& PickProfile(Choices& choices) {
  std::uint64_t total = 0;
  for (const Profile& profile : kProfiles) total += profile.weight;
  // Walks the weights 3, 1, 2, 2 until the pick falls inside one: a pick of 4 becomes 1, then 0,
  // and lands on the dense row. It starts below the total, so the loop returns before running out
  // of rows.
  std::uint64_t pick = choices.Below(total);
  for (const Profile& profile : kProfiles) {
    if (pick < profile.weight) return profile;
    pick -= profile.weight;
  }
  return kProfiles[0];
}

// Ids first, so that links and loops can name nodes declared later.
graph::NodeList RandomNodes(const Profile& profile, Choices& choices) {
  const std::uint64_t count =
      profile.min_nodes + choices.Below(profile.more_nodes);
  std::vector<std::uint64_t> ids(count);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // About one id in four repeats an earlier one, which makes several nodes with the same id. The
    // first has none to repeat, and Below must not be asked for 0.
    ids[i] = i > 0 && choices.OneIn(4) ? ids[choices.Below(i)]
                                       : RandomId(choices, profile.max_digits);
  }
  graph::NodeList nodes;
  std::vector<std::uint64_t> neighbors;
  for (const std::uint64_t id : ids) {
    const std::uint64_t links = choices.Below(profile.max_links + 1);
    neighbors.clear();
    for (std::uint64_t k = 0; k < links; ++k) {
      // Of eight kinds, 6 links the node to itself, 7 names an id that is probably not declared,
      // and the other six name a declared node.
      const std::uint64_t kind = choices.Below(8);
      neighbors.push_back(kind == 6   ? id
                          : kind == 7 ? RandomId(choices)
                                      : ids[choices.Below(count)]);
    }
    nodes.push_back(id, neighbors);
  }
  return nodes;
}

// 3 to 8 stops back to the first, mostly over declared nodes, which few
// nodes make shared between loops.
graph::Path RandomLoop(const graph::NodeList& nodes, Choices& choices) {
  graph::Path loop;
  const std::uint64_t stops = 3 + choices.Below(6);
  for (std::uint64_t k = 0; k < stops; ++k) {
    loop.push_back(nodes.empty() || choices.OneIn(10)
                       ? RandomId(choices)
                       : nodes[choices.Below(nodes.size())].id);
  }
  // Closes the path, which then holds 4 to 9 ids.
  loop.push_back(loop.front());
  return loop;
}

std::vector<graph::Path> RandomLoops(const graph::NodeList& nodes,
                                     Choices& choices) {
  std::vector<graph::Path> loops;
  const std::uint64_t draws = choices.Below(7);
  for (std::uint64_t k = 0; k < draws; ++k) {
    // The first draw always makes a new loop. Later ones may add 1 to 30 copies of an earlier
    // loop, so six draws give at most 1 + 5 * 30 = 151 loops.
    if (!loops.empty() && choices.OneIn(3)) {
      const graph::Path again = loops[choices.Below(loops.size())];
      const std::uint64_t times = 1 + choices.Below(30);
      loops.insert(loops.end(), times, again);
    } else {
      loops.push_back(RandomLoop(nodes, choices));
    }
  }
  return loops;
}

std::string Bullet(const graph::Path& loop) {
  std::string line = " \u2022 Loop (";
  for (std::size_t k = 0; k < loop.size(); ++k) {
    if (k > 0) line += ", ";
    line += std::to_string(loop[k]);
  }
  return line + ") is a cycle";
}

std::string RandomText(std::uint64_t length, Choices& choices) {
  std::string text;
  for (std::uint64_t i = 0; i < length; ++i) {
    // The 95 printable ASCII characters from space to tilde; a line feed is not among them, so the
    // text stays one line.
    text += static_cast<char>(' ' + choices.Below(95));
  }
  return text;
}

std::string RandomLine(const std::vector<graph::Path>& loops,
                       Choices& choices) {
  switch (choices.Below(6)) {
    case 1:
      return loops.empty() ? std::string()
                           : Bullet(loops[choices.Below(loops.size())]);
    case 2:
      return "";
    case 3:
      return RandomText(choices.Below(12), choices);
    case 4:
      // The canvas holds about 43 glyphs of a report line.
      return RandomText(46 + choices.Below(150), choices);
    case 5:
      return std::to_string(RandomId(choices));
    default:
      return "List of loops:";
  }
}

// Either the report draw_image is given (a heading and a bullet per loop)
// or any lines at all.
std::string RandomReport(const std::vector<graph::Path>& loops,
                         Choices& choices) {
  std::string report;
  if (choices.OneIn(3)) {
    report = "List of loops:\n";
    // At most 40 bullets, as repeated loops could otherwise make the report far longer.
    for (std::size_t k = 0; k < loops.size() && k < 40; ++k) {
      report += Bullet(loops[k]) + "\n";
    }
    return report;
  }
  const std::uint64_t lines = 1 + choices.Below(36);
  for (std::uint64_t k = 0; k < lines; ++k) {
    report += RandomLine(loops, choices) + "\n";
  }
  // Without its last line feed a last line that is not empty is drawn all
  // the same.
  if (choices.OneIn(4) && report.size() >= 2 &&
      report[report.size() - 2] != '\n') {
    // After an empty last line the feed stays, because "a\n\n" cut to "a\n" would hold one line
    // instead of two.
    report.pop_back();
  }
  return report;
}

}  // namespace

Scene RandomScene(Choices& choices) {
  Scene scene;
  // Loops pick from the nodes and the report quotes the loops, so the order is fixed. Changing it
  // would also change which scene a given run of choices produces.
  scene.nodes = RandomNodes(PickProfile(choices), choices);
  scene.loops = RandomLoops(scene.nodes, choices);
  scene.report = RandomReport(scene.loops, choices);
  return scene;
}

FakeLettering::Failure RandomFailure(const Scene& scene, Choices& choices) {
  std::vector<std::string> texts = SplitLines(scene.report);
  const std::size_t report_lines = texts.size();
  for (const graph::Node& node : scene.nodes) {
    // Labels follow the report lines, so an index below report_lines means a report line. There
    // must be at least one text to pick from, which the reports of RandomScene ensure.
    texts.push_back(std::to_string(node.id));
  }
  const std::size_t pick = choices.Below(texts.size());
  const bool after_glyphs = choices.OneIn(2);
  // A missing font is described by the style the text is drawn in: normal for report lines, bold
  // for labels.
  const char* description = after_glyphs ? "GlyphError(NoSuchGlyph)"
                            : pick < report_lines
                                ? "NoSuchFont(\"sans-serif\", \"normal\")"
                                : "NoSuchFont(\"sans-serif\", \"bold\")";
  return {texts[pick], description, after_glyphs};
}

}  // namespace picture::testing
#endif  // HWY_ONCE
