#include "picture/canvas.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "picture/chart.h"
#include "picture/painter.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::FakeLettering;
using testing::ReadPng;
using testing::SamePixels;
using testing::WholeSurface;

namespace fs = std::filesystem;

class CanvasTest : public testing::TempDirTest {
 protected:
  FakeLettering lettering_;
};

TEST_F(CanvasTest, CreatesTheFileOnlyWhenSaved) {
  Canvas canvas("graph.png", 940, lettering_);
  canvas.Fill(kBackground);
  canvas.Line({100, 100}, {300, 200}, kLinkWidth, kLinkColour);
  EXPECT_FALSE(fs::exists("graph.png"));
  ASSERT_FALSE(canvas.Save().has_value());
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 800u);
  EXPECT_EQ(image->height, 940u);
  EXPECT_EQ(image->At(200, 150), kLinkColour);
  EXPECT_EQ(image->At(0, 939), kBackground);
}

TEST_F(CanvasTest, ReleaseWritesOnlyAnUnsavedCanvas) {
  {
    Canvas canvas("graph.png", 900, lettering_);
    canvas.Fill(kBackground);
  }
  ASSERT_TRUE(fs::exists("graph.png")) << "unsaved canvas not written";
  fs::remove("graph.png");
  {
    Canvas canvas("graph.png", 900, lettering_);
    canvas.Fill(kBackground);
    ASSERT_FALSE(canvas.Save().has_value());
    fs::remove("graph.png");
  }
  EXPECT_FALSE(fs::exists("graph.png")) << "saved canvas written again";
  {
    Canvas canvas("graph.png", 900, lettering_);
    canvas.Fill(kBackground);
    ASSERT_FALSE(canvas.Save().has_value());
    canvas.Line({20, 20}, {40, 20}, kLinkWidth, kLinkColour);
  }
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->At(30, 20), kLinkColour) << "drawing after the save lost";
}

TEST_F(CanvasTest, SaveReportsTheSystemError) {
  const auto expect_error = [&](const std::string& path, int error_number) {
    Canvas canvas(path, 940, lettering_);
    canvas.Fill(kBackground);
    const auto error = canvas.Save();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, std::strerror(error_number));
    // Still unsaved: the release tries once more and ignores the failure.
  };
  for (const auto& c : testing::kUnwritablePictures) {
    SCOPED_TRACE(c.name);
    fs::remove_all("graph.png");
    c.prepare();
    expect_error("graph.png", c.error_number);
  }
  SCOPED_TRACE("a missing folder");
  expect_error("missing/graph.png", ENOENT);
}

// Draws the picture whole with plain raster calls and as the canvas streams
// it to graph.png, and expects the same pixels; `inked`, if given, is a
// pixel that must not be background, to show what the comparison covers.
void ExpectStreamedEqualsWhole(const graph::NodeList& nodes,
                               const std::vector<graph::Path>& loops,
                               const std::string& report,
                               std::optional<Pixel> inked = std::nullopt) {
  const std::uint32_t height = *CanvasHeight(CountLines(report));
  const NodePixels positions = LayOutNodes(nodes);
  FakeLettering reference_lettering;
  WholeSurface whole(height, reference_lettering);
  ASSERT_EQ(Paint(nodes, positions, loops, report, whole), std::nullopt);
  FakeLettering lettering;
  {
    Canvas canvas("graph.png", height, lettering);
    ASSERT_EQ(Paint(nodes, positions, loops, report, canvas), std::nullopt);
    ASSERT_FALSE(canvas.Save().has_value());
  }
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_TRUE(SamePixels(*image, whole.raster()));
  if (inked) {
    EXPECT_NE(whole.raster().At(inked->x, inked->y), kBackground);
  }
}

// A report long enough for many bands, labels running off the canvas, node
// elements drawn again and again (a repeated id, loops over the same nodes,
// a loop's elements coming back often enough to be drawn as one sequence)
// and a line wider than the canvas: the streamed file must hold exactly the
// picture drawn whole with plain raster calls.
TEST_F(CanvasTest, StreamedPictureEqualsTheWholePicture) {
  graph::NodeList nodes = {{1, {2, 3}},
                           {2, {3}},
                           {3, {1}},
                           {4, {1, 4}},
                           {18446744073709551615u, {1, 2}},
                           {2, {4}}};
  std::vector<graph::Path> loops = {
      {1, 2, 3, 1},
      {2, 3, 1, 2},
      {3, 1, 2, 3},
      {18446744073709551615u, 1, 2, 18446744073709551615u},
      {2, 3, 1, 2}};
  for (int i = 0; i < 12; ++i) {
    loops.push_back(i % 3 == 2 ? graph::Path{4, 1, 2, 4}
                               : graph::Path{3, 1, 2, 3});
  }
  std::string report = "List of loops:\n";
  for (int i = 0; i < 40; ++i) {
    report += " * Loop (" + std::to_string(i) + ", 2, 3, 1) is a cycle\n";
  }
  report += std::string(120, 'W') + "\n\n" + "last line without a line feed";
  // The comparison covers text: the last line's glyphs are there.
  ExpectStreamedEqualsWhole(
      nodes, loops, report,
      Pixel{start_x + 10, static_cast<int>(ReportRow(43)) + 12});
}

// Forty nodes on the circle lie closer than their discs are wide, so the
// loop links between neighbours vanish under the loop's node elements,
// while a chord across the circle does not: loops drawn again and again
// must still give exactly the picture drawn whole.
TEST_F(CanvasTest, LoopLinksUnderTheirNodesGiveTheWholePicture) {
  graph::NodeList nodes;
  graph::Path ring;
  for (std::uint64_t id = 1; id <= 40; ++id) {
    nodes.push_back({id, {id % 40 + 1}});
    if (id <= 10 || id >= 25) ring.push_back(id);
  }
  ring.push_back(1);
  graph::Path across = {1, 2, 21, 1};
  std::vector<graph::Path> loops;
  for (int i = 0; i < 16; ++i) loops.push_back(i % 4 == 3 ? across : ring);
  std::string report = "List of loops:\n";
  for (std::size_t i = 0; i < loops.size(); ++i) report += " * loop\n";
  ExpectStreamedEqualsWhole(nodes, loops, report);
}

// A dense graph: discs closer than their width, so most of each node
// element lies under later ones, and links piled over each other and under
// the discs, most of them hidden entirely; loops over the same nodes on
// top. Leaving out what is covered must not change a pixel.
TEST_F(CanvasTest, ShapesUnderLaterOnesLeftOutGiveTheWholePicture) {
  constexpr std::uint64_t kNodes = 150;
  graph::NodeList nodes;
  for (std::uint64_t id = 1; id <= kNodes; ++id) {
    nodes.push_back(
        {id * 1000003,
         {(id * 7 % kNodes + 1) * 1000003, (id * 31 % kNodes + 1) * 1000003,
          (id * 61 % kNodes + 1) * 1000003}});
  }
  std::vector<graph::Path> loops;
  for (std::uint64_t k = 0; k < 6; ++k) {
    graph::Path loop;
    for (std::uint64_t step = 0; step < 5; ++step) {
      loop.push_back(((k * 37 + step * 53) % kNodes + 1) * 1000003);
    }
    loop.push_back(loop.front());
    loops.push_back(loop);
    loops.push_back(loop);
  }
  std::string report = "List of loops:\n";
  for (std::size_t i = 0; i < loops.size(); ++i) report += " * loop\n";
  ExpectStreamedEqualsWhole(nodes, loops, report);
}

// Calls that reach the canvas out of the painter's usual order: a fill over
// shapes still waiting to be drawn, links too thin or too wide to wait, a
// save with shapes drawn after it. The file must hold what the same calls
// give on the whole picture.
TEST_F(CanvasTest, WaitingShapesKeepTheirOrderWithEveryOtherCall) {
  const auto calls = [](Surface& surface, const std::function<void()>& save) {
    surface.Fill(kBackground);
    surface.Line({100, 100}, {600, 500}, kLinkWidth, kLinkColour);
    (void)surface.NodeElement({300, 300}, "7", kLinkColour);
    surface.Fill(Rgb{10, 20, 30});
    surface.Line({100, 500}, {600, 100}, kLoopLinkWidth, Rgb{217, 119, 87});
    surface.Line({120, 480}, {580, 120}, 300, kLinkColour);
    surface.Line({110, 490}, {590, 110}, 0, kLinkColour);
    (void)surface.NodeElement({350, 300}, "12", Rgb{217, 119, 87});
    save();
    surface.Line({100, 300}, {700, 300}, kLinkWidth, kLinkColour);
    (void)surface.NodeElement({400, 300}, "3", kLinkColour);
  };
  FakeLettering reference_lettering;
  WholeSurface whole(940, reference_lettering);
  calls(whole, [] {});
  {
    Canvas canvas("graph.png", 940, lettering_);
    calls(canvas, [&] { ASSERT_FALSE(canvas.Save().has_value()); });
  }
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_TRUE(SamePixels(*image, whole.raster()));
}

}  // namespace
}  // namespace picture
