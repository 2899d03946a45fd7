/*
 * Records a few shapes on a Canvas, saves or abandons it, then checks the resulting graph.png, the
 * error Save returns, or that no file exists. Drawing calls only fill the canvas's record, so the
 * tests depend on when that record is drawn, dropped or written. The last test replays one list of
 * calls on a second Surface and compares whole pictures.
 */
#include "picture/canvas.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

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
  // Canvas keeps a reference to this, so it must outlive each canvas a test body makes.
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
  // The midpoint of the link from (100, 100) to (300, 200).
  EXPECT_EQ(image->At(200, 150), kLinkColour);
  EXPECT_EQ(image->At(0, 939), kBackground);
}

// Only Save and WritePartial touch the file; a canvas going away does not.
TEST_F(CanvasTest, OnlySaveOrWritePartialWritesTheFile) {
  {
    Canvas canvas("graph.png", 900, lettering_);
    canvas.Fill(kBackground);
    canvas.Line({20, 20}, {40, 20}, kLinkWidth, kLinkColour);
  }
  // The link was still only recorded when the scope destroyed the canvas.
  EXPECT_FALSE(fs::exists("graph.png")) << "the canvas going away wrote";
  {
    Canvas canvas("graph.png", 900, lettering_);
    canvas.Fill(kBackground);
    canvas.Line({20, 20}, {40, 20}, kLinkWidth, kLinkColour);
    canvas.WritePartial();
  }
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->At(30, 20), kLinkColour) << "what was drawn is lost";
}

TEST_F(CanvasTest, SaveReportsTheSystemError) {
  // A failed ASSERT inside the lambda returns from the lambda alone, so the remaining cases still
  // run.
  const auto expect_error = [&](const std::string& path, int error_number) {
    Canvas canvas(path, 940, lettering_);
    canvas.Fill(kBackground);
    const auto error = canvas.Save();
    ASSERT_TRUE(error.has_value());
    ASSERT_TRUE(std::holds_alternative<FileError>(*error));
    EXPECT_EQ(std::get<FileError>(*error).text, std::strerror(error_number));
  };
  for (const auto& c : testing::kUnwritablePictures) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case left at this path, file or folder, before the next is set
    // up.
    fs::remove_all("graph.png");
    c.prepare();
    expect_error("graph.png", c.error_number);
  }
  SCOPED_TRACE("a missing folder");
  expect_error("missing/graph.png", ENOENT);
}

// A fill over shapes still waiting to be drawn covers them: the file must
// hold what the same calls give on the whole picture.
TEST_F(CanvasTest, FillCoversTheShapesWaitingToBeDrawn) {
  const auto calls = [](Surface& surface) {
    surface.Fill(kBackground);
    surface.Line({100, 100}, {600, 500}, kLinkWidth, kLinkColour);
    (void)surface.NodeElement({300, 300}, "7", kLinkColour);
    // Empties the canvas's record, so the first link and element 7 are never drawn there.
    surface.Fill(Rgb{10, 20, 30});
    // Crosses the first link at (350, 300), where element 12 is centred, so anything wrongly kept
    // from before the fill would alter the comparison.
    surface.Line({100, 500}, {600, 100}, kLoopLinkWidth, Rgb{217, 119, 87});
    (void)surface.NodeElement({350, 300}, "12", Rgb{217, 119, 87});
  };
  FakeLettering reference_lettering;
  WholeSurface whole(940, reference_lettering);
  calls(whole);
  {
    Canvas canvas("graph.png", 940, lettering_);
    calls(canvas);
    ASSERT_FALSE(canvas.Save().has_value());
  }
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_TRUE(SamePixels(*image, whole.raster()));
}

}  // namespace
}  // namespace picture
