#include "picture/picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "picture/allowance.h"
#include "picture/blitter.h"
#include "picture/chart.h"
#include "picture/painter.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::ChunkTypes;
using testing::FakeLettering;
using testing::HeaderBytes;
using testing::ReadPng;
using testing::Reference;
using testing::ReferencePicture;
using testing::SamePixels;
using testing::WholeSurface;

namespace fs = std::filesystem;

// The picture's colours as the design gives them, and a text pixel of
// coverage 128 over each kind of ground.
constexpr Rgb kLoopColour{217, 119, 87};
constexpr Rgb kBackgroundColour{38, 38, 36};
constexpr Rgb kDisc{72, 72, 68};
constexpr Rgb kText{250, 249, 245};
constexpr Rgb kHalfOnBackground{144, 143, 140};
constexpr Rgb kHalfOnDisc{161, 160, 156};
constexpr Rgb kHalfOnLoop{233, 184, 166};

const graph::NodeList kExampleNodes = {
    {1, {2, 3}}, {2, {3}}, {3, {1}}, {4, {1}}};
const std::vector<graph::Path> kExampleLoops = {{1, 2, 3, 1}, {2, 3, 1, 2}};
const std::string kExampleReport =
    "List of loops:\n"
    " \u2022 Loop (1, 2, 3, 1) is a cycle\n"
    " \u2022 Loop (2, 3, 1, 2) is a cycle\n";

// Texts as marks at known places: every byte a size x size square, empty
// but for a full pixel at its top-left corner and a pixel of coverage 128
// two columns right of it and one row down. Squares lie side by side, their
// tops as far above the anchor as the fonts' glyph squares: 7 rows for
// labels (size 40), 5 for report lines (size 30).
class MarkLettering final : public Lettering {
 public:
  std::optional<text::FontError> LayOut(std::string_view line, text::FontStyle,
                                        int size, int visible_right,
                                        text::GlyphSink& sink) override {
    std::vector<std::uint8_t>& square = squares_[size];
    if (square.empty()) {
      square.assign(static_cast<std::size_t>(size * size), 0);
      square[0] = 255;
      square[static_cast<std::size_t>(size + 2)] = 128;
    }
    const int top = size == 40 ? -7 : -5;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const int x = static_cast<int>(i) * size;
      if (x >= visible_right) break;
      sink.Add(text::GlyphSquare{x, top, size, square});
    }
    return std::nullopt;
  }

 private:
  // Kept as long as the lettering, as the squares handed over must be.
  std::map<int, std::vector<std::uint8_t>> squares_;
};

class DrawPictureTest : public testing::TempDirTest {
 protected:
  std::optional<DrawError> Draw(const graph::NodeList& nodes,
                                const std::vector<graph::Path>& loops,
                                const std::string& report) {
    return DrawPicture(nodes, loops, report, lettering_, "graph.png");
  }

  // No glyphs: pixel checks see the shapes alone.
  FakeLettering lettering_{false};
};

TEST_F(DrawPictureTest, EmptyNodeListGivesTheBackgroundAndTheHeading) {
  MarkLettering lettering;
  ASSERT_EQ(DrawPicture({}, {}, "List of loops:\n", lettering, "graph.png"),
            std::nullopt);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 800u);
  ASSERT_EQ(image->height, 940u);
  // The heading's 14 squares side by side from canvas (20, 825), 30 wide.
  std::map<std::pair<int, int>, Rgb> marks;
  for (int k = 0; k < 14; ++k) {
    marks[{20 + 30 * k, 825}] = kText;
    marks[{22 + 30 * k, 826}] = kHalfOnBackground;
  }
  for (int y = 0; y < 940; ++y) {
    for (int x = 0; x < 800; ++x) {
      const auto mark = marks.find({x, y});
      ASSERT_EQ(image->At(x, y),
                mark == marks.end() ? kBackgroundColour : mark->second)
          << x << ", " << y;
    }
  }
}

TEST_F(DrawPictureTest, ExampleGraphPixels) {
  ASSERT_EQ(Draw(kExampleNodes, kExampleLoops, kExampleReport), std::nullopt);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->height, 900u + 40u * 3u);
  const struct {
    Pixel centre;
    Rgb disc;
    // A pixel just past the disc's border fringe, away from the links.
    Pixel outside;
  } nodes[] = {{{691, 400}, kLoopColour, {723, 400}},
               {{399, 108}, kLoopColour, {399, 76}},
               {{107, 400}, kLoopColour, {75, 400}},
               {{399, 692}, kLinkColour, {399, 724}}};
  for (const auto& node : nodes) {
    const auto [x, y] = node.centre;
    for (const auto& [px, py] :
         {node.centre, Pixel{x + 30, y}, Pixel{x - 30, y}, Pixel{x, y + 30},
          Pixel{x, y - 30}}) {
      EXPECT_EQ(image->At(px, py), node.disc) << px << ", " << py;
    }
    EXPECT_EQ(image->At(node.outside.x, node.outside.y), kBackground)
        << x << ", " << y;
  }
  // The link from node 4 to node 1, half way, and the loop link from node
  // 3 to node 1 over the plain one.
  EXPECT_EQ(image->At(545, 546), kLinkColour);
  EXPECT_EQ(image->At(399, 400), kLoopColour);
  EXPECT_EQ(image->At(250, 402), kLoopColour);
  EXPECT_EQ(image->At(5, 5), kBackground);
  EXPECT_EQ(image->At(400, 1000), kBackground);
}

// Where each text's marks land, worked out by hand: node pixels on the
// circle, label anchors 10 left of and above them, report line k anchored
// at canvas (20, 830 + 40k), and the glyph squares' tops 7 (labels) and 5
// (report lines) rows above their anchors.
TEST_F(DrawPictureTest, TextsLandAtTheirAnchors) {
  struct Mark {
    // The full pixel of the text's first square.
    Pixel at;
    // The colour around it, and the half-covered pixel two columns right
    // and one row down over that colour.
    Rgb under;
    Rgb half;
  };
  const Mark kOnDisc = {{}, kDisc, kHalfOnDisc};
  const auto on_disc = [&](int x, int y) {
    return Mark{{x, y}, kOnDisc.under, kOnDisc.half};
  };
  const auto on_background = [](int x, int y) {
    return Mark{{x, y}, kBackgroundColour, kHalfOnBackground};
  };
  const struct {
    const char* name;
    graph::NodeList nodes;
    std::string report;
    std::uint32_t height;
    std::vector<Mark> marks;
  } cases[] = {
      // Node at (691, 400), label anchored at (681, 390); the report's
      // line 0 at (20, 830).
      {"one node",
       {{5, {}}},
       "List of loops:\n",
       940,
       {on_disc(681, 383), on_background(20, 825)}},
      // Nodes at (691, 400), (399, 108), (107, 400) and (399, 692); labels
      // anchored at (681, 390), (389, 98), (97, 390) and (389, 682).
      {"four nodes",
       {{1, {}}, {2, {}}, {3, {}}, {4, {}}},
       "List of loops:\n",
       940,
       {on_disc(681, 383), on_disc(389, 91), on_disc(97, 383),
        on_disc(389, 675)}},
      // Lines 0, 1 and 2 anchored at (20, 830), (20, 870) and (20, 910).
      {"three report lines",
       {},
       "List of loops:\n \u2022 Loop (1, 2, 3, 1) is a cycle\nlast\n",
       1020,
       {on_background(20, 825), on_background(20, 865),
        on_background(20, 905)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkLettering lettering;
    ASSERT_EQ(DrawPicture(c.nodes, {}, c.report, lettering, "graph.png"),
              std::nullopt);
    const auto image = ReadPng("graph.png");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->height, c.height);
    for (const Mark& mark : c.marks) {
      const auto [x, y] = mark.at;
      EXPECT_EQ(image->At(x, y), kText) << x << ", " << y;
      EXPECT_EQ(image->At(x + 2, y + 1), mark.half) << x << ", " << y;
      for (const auto& [dx, dy] : {std::pair{-1, -1},
                                   {0, -1},
                                   {1, -1},
                                   {-1, 0},
                                   {1, 0},
                                   {-1, 1},
                                   {0, 1},
                                   {1, 1}}) {
        EXPECT_EQ(image->At(x + dx, y + dy), mark.under)
            << "next to " << x << ", " << y << " by " << dx << ", " << dy;
      }
    }
  }
}

// The painter's order as the pixels show it: links under discs, labels on
// their discs, loop links over plain links, loop node elements over
// everything before them in the loop colour with their labels on top, and
// the earlier slot of a repeated id left empty.
TEST_F(DrawPictureTest, PaintersOrderShowsInThePixels) {
  // Node 4 twice (at the later slot), a self link, a neighbour that is no
  // node, a loop repeating a node. Nodes 1, 4 (first), 2 and 4 take the
  // slots (691, 400), (399, 108), (107, 400) and (399, 692).
  const graph::NodeList nodes = {{1, {2, 9}}, {4, {1}}, {2, {2, 1}}, {4, {}}};
  const std::vector<graph::Path> loops = {{2, 1, 1, 2}};
  MarkLettering lettering;
  ASSERT_EQ(DrawPicture(nodes, loops, "head\nline\n", lettering, "graph.png"),
            std::nullopt);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->height, 980u);
  const struct {
    const char* what;
    Pixel at;
    Rgb colour;
  } cases[] = {
      {"the empty slot of node 4", {399, 108}, kBackgroundColour},
      {"the link from node 4 to node 1, half way", {545, 546}, kDisc},
      {"the loop link over the link from 1 to 2", {399, 400}, kLoopColour},
      {"node 1's disc, right of its label's mark", {716, 400}, kLoopColour},
      {"node 2's disc, left of its label", {82, 400}, kLoopColour},
      {"node 4's disc, under its label", {399, 717}, kDisc},
      {"node 1's label", {681, 383}, kText},
      {"node 1's label, half over the loop disc", {683, 384}, kHalfOnLoop},
      {"node 2's label", {97, 383}, kText},
      {"node 2's label, half over the loop disc", {99, 384}, kHalfOnLoop},
      {"node 4's label", {389, 675}, kText},
      {"node 4's label, half over its disc", {391, 676}, kHalfOnDisc},
      {"report line 1", {20, 865}, kText},
      {"no report line 2", {20, 905}, kBackgroundColour},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image->At(c.at.x, c.at.y), c.colour) << c.what;
  }
}

// A link to the node itself or to an id that no node has draws nothing.
TEST_F(DrawPictureTest, SelfLinksAndUndeclaredNeighboursDrawNothing) {
  FakeLettering lettering;
  const std::string report = "List of loops:\n";
  ASSERT_EQ(DrawPicture({{5, {5, 9}}, {6, {6, 7, 6}}}, {}, report, lettering,
                        "links.png"),
            std::nullopt);
  ASSERT_EQ(DrawPicture({{5, {}}, {6, {}}}, {}, report, lettering, "plain.png"),
            std::nullopt);
  const auto links = ReadPng("links.png");
  const auto plain = ReadPng("plain.png");
  ASSERT_TRUE(links);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(links->rgb == plain->rgb);
}

TEST_F(DrawPictureTest, FileErrorsAreDescribedWithTheSystemError) {
  for (const auto& c : testing::kUnwritablePictures) {
    SCOPED_TRACE(c.name);
    fs::remove_all("graph.png");
    c.prepare();
    const auto error = Draw(kExampleNodes, kExampleLoops, kExampleReport);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, DrawError::Kind::kDrawing);
    EXPECT_EQ(error->description,
              "BackendError(DrawingError(ImageError(IoError(" +
                  std::string(std::strerror(c.error_number)) + "))))");
  }
}

TEST_F(DrawPictureTest, FontFailureLeavesThePictureDrawnSoFar) {
  lettering_.FailAt({"1", "NoSuchFont(\"sans-serif\", \"bold\")", false});
  const auto error = Draw(kExampleNodes, kExampleLoops, kExampleReport);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, DrawError::Kind::kDrawing);
  EXPECT_EQ(error->description,
            "BackendError(FontError(NoSuchFont(\"sans-serif\", \"bold\")))");

  // Background, links and the first disc, nothing more.
  Raster expected(800, 1020);
  Blitter(expected).Fill(kBackground);
  Mask stroke;
  const NodePixels positions = LayOutNodes(kExampleNodes);
  for (const graph::Node& node : kExampleNodes) {
    for (const std::uint64_t neighbor : node.neighbors) {
      testing::LineMaskPixelByPixel(*positions.Find(node.id),
                                    *positions.Find(neighbor), 4, stroke);
      testing::PaintMask(expected, stroke, 0, 0, kLinkColour);
    }
  }
  testing::PaintMask(expected, testing::DiscMask(30), 691, 400, kLinkColour);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_TRUE(SamePixels(*image, expected));
  EXPECT_EQ(image->At(691, 430), kLinkColour);
  EXPECT_EQ(image->At(399, 90), kBackground);
}

// A report line that cannot be drawn stops the drawing there: its
// description reaches the caller, and the file holds the picture drawn up
// to it, with the line's glyphs when they came before the failure.
TEST_F(DrawPictureTest, FailingReportLineReachesTheCallerAndKeepsTheDrawing) {
  const std::string failing = " \u2022 Loop (1, 2, 3, 1) is a cycle";
  const struct {
    const char* name;
    bool after_glyphs;
    const char* description;
    // The report as far as it shows: empty lines draw nothing and keep the
    // height.
    const char* drawn;
  } cases[] = {
      {"its font", false, "NoSuchFont(\"sans-serif\", \"normal\")",
       "List of loops:\n\n\n"},
      {"a glyph", true, "GlyphError(NoSuchGlyph)",
       "List of loops:\n \u2022 Loop (1, 2, 3, 1) is a cycle\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLettering lettering;
    lettering.FailAt({failing, c.description, c.after_glyphs});
    const auto error = DrawPicture(kExampleNodes, kExampleLoops, kExampleReport,
                                   lettering, "graph.png");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, DrawError::Kind::kDrawing);
    EXPECT_EQ(error->description,
              "BackendError(FontError(" + std::string(c.description) + "))");
    FakeLettering reference_lettering;
    const Reference reference = ReferencePicture(
        {kExampleNodes, kExampleLoops, c.drawn}, reference_lettering);
    ASSERT_EQ(reference.error, std::nullopt);
    const auto image = ReadPng("graph.png");
    ASSERT_TRUE(image);
    EXPECT_TRUE(SamePixels(*image, reference.raster));
  }
}

TEST_F(DrawPictureTest, ReplacesAnExistingFileOnlyAfterTheLabels) {
  {
    std::ofstream old("graph.png");
    old << "old picture";
  }
  // Looks at the file whenever a label is drawn. Report lines are left
  // out: their rows may be drawn as the file is written.
  class Watcher final : public Lettering {
   public:
    std::optional<text::FontError> LayOut(std::string_view,
                                          text::FontStyle style, int, int,
                                          text::GlyphSink&) override {
      if (style == text::FontStyle::kBold) {
        std::ifstream in("graph.png");
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        labels_over_old_file += content == "old picture" ? 1 : 0;
        ++labels;
      }
      return std::nullopt;
    }
    int labels = 0;
    int labels_over_old_file = 0;
  } watcher;
  ASSERT_EQ(DrawPicture(kExampleNodes, kExampleLoops, kExampleReport, watcher,
                        "graph.png"),
            std::nullopt);
  EXPECT_GT(watcher.labels, 0);
  EXPECT_EQ(watcher.labels_over_old_file, watcher.labels);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->height, 1020u);
}

TEST_F(DrawPictureTest, WritesOnlyTheCriticalChunks) {
  FakeLettering lettering;
  ASSERT_EQ(DrawPicture(kExampleNodes, kExampleLoops, kExampleReport, lettering,
                        "graph.png"),
            std::nullopt);
  const auto chunks = ChunkTypes("graph.png");
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i], "IDAT") << "chunk " << i;
  }
  // 800 x 1020, depth 8, truecolour, deflate, filter 0, no interlace.
  EXPECT_EQ(
      HeaderBytes("graph.png"),
      (std::vector<std::uint8_t>{0, 0, 3, 32, 0, 0, 3, 252, 8, 2, 0, 0, 0}));
}

TEST_F(DrawPictureTest, PngcheckAcceptsThePicture) {
  if (!testing::HasPngcheck()) GTEST_SKIP() << "pngcheck is not on PATH";
  FakeLettering lettering;
  ASSERT_EQ(DrawPicture(kExampleNodes, kExampleLoops, kExampleReport, lettering,
                        "graph.png"),
            std::nullopt);
  EXPECT_TRUE(testing::PngcheckAccepts("graph.png"));
}

TEST_F(DrawPictureTest, TooTallReportStopsBeforeAnyFileIsTouched) {
  // 107 374 160 lines make the height 4 294 967 300, past 32 bits.
  const std::string report(107374160, '\n');
  const auto error = Draw(kExampleNodes, kExampleLoops, report);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, DrawError::Kind::kTooTall);
  EXPECT_FALSE(fs::exists("graph.png"));

  {
    std::ofstream old("graph.png");
    old << "old picture";
  }
  ASSERT_TRUE(Draw(kExampleNodes, kExampleLoops, report));
  std::ifstream in("graph.png");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}),
            "old picture");
}

// A ring of 100 nodes and 1 500 loops round it record about 300 000 shapes,
// between 2 and 3 MiB with their labels: an allowance below that is memory that
// ran out, one above it leaves the picture as it is without one.
TEST_F(DrawPictureTest, RecordBeyondItsAllowanceIsMemoryThatRanOut) {
  graph::NodeList nodes;
  for (std::uint64_t id = 1; id <= 100; ++id) {
    nodes.push_back({id, {id % 100 + 1}});
  }
  std::vector<graph::Path> loops;
  for (std::uint64_t k = 0; k < 1500; ++k) {
    graph::Path loop;
    for (std::uint64_t i = 0; i <= 100; ++i) loop.push_back((k + i) % 100 + 1);
    loops.push_back(std::move(loop));
  }
  const std::string report = "List of loops:\n";
  ASSERT_EQ(Draw(nodes, loops, report), std::nullopt);
  const auto unbounded = ReadPng("graph.png");
  ASSERT_TRUE(unbounded);
  const struct {
    std::uint64_t bytes;
    bool runs_out;
  } cases[] = {{0, true}, {1 << 20, true}, {std::uint64_t{8} << 20, false}};
  for (const auto& c : cases) {
    fs::remove("graph.png");
    Allowance allowance(c.bytes);
    const auto error = DrawPicture(nodes, loops, report, lettering_,
                                   "graph.png", {}, &allowance);
    if (c.runs_out) {
      ASSERT_TRUE(error) << c.bytes;
      EXPECT_EQ(error->kind, DrawError::Kind::kOutOfMemory) << c.bytes;
      continue;
    }
    ASSERT_EQ(error, std::nullopt) << c.bytes;
    const auto image = ReadPng("graph.png");
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->rgb == unbounded->rgb) << c.bytes;
  }
}

TEST(GetColorTest, EveryLoopGetsTheLoopColour) {
  const std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0}, {0, 5}, {1, 0}, {1, 1}, {7, 3}, {kMax, 1}, {kMax, kMax}, {2, 9},
  };
  for (const auto& [max_index, current_index] : cases) {
    EXPECT_EQ(get_color(max_index, current_index), kLoopColour)
        << max_index << ", " << current_index;
  }
}

// The blend behind get_color, between stops that differ: the loop colour
// alone cannot tell a blend from a constant.
TEST(GetColorTest, BlendsBetweenItsStopsByTheLoopsIndex) {
  const struct {
    Rgb low, high;
    std::uint32_t max_index, current_index;
    Rgb expected;
  } cases[] = {
      // The last index reaches the upper stop; no last index keeps the lower.
      {{0, 0, 0}, {255, 255, 255}, 4, 4, {255, 255, 255}},
      {{0, 0, 0}, {255, 255, 255}, 0, 7, {0, 0, 0}},
      // Halfway rounds half away from zero: 127.5 to 128, 63.5 to 64.
      {{0, 0, 0}, {255, 127, 1}, 2, 1, {128, 64, 1}},
      {{10, 20, 30}, {20, 0, 255}, 4, 1, {13, 15, 86}},
      // An index past the last overshoots and is clamped to a byte.
      {{200, 100, 0}, {100, 200, 255}, 1, 3, {0, 255, 255}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BlendColour(c.low, c.high, c.max_index, c.current_index),
              c.expected)
        << c.max_index << ", " << c.current_index;
  }
}

}  // namespace
}  // namespace picture
