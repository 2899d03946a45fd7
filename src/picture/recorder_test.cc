#include "picture/recorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/pipeline.h"
#include "picture/test_support.h"

namespace picture {
namespace {

using testing::FakeLettering;
using testing::ReadPng;
using testing::SamePixels;
using testing::WholeSurface;

namespace fs = std::filesystem;

class RecorderTest : public testing::TempDirTest {
 protected:
  // Draws `graph` and the `report` lines through the stages into graph.png
  // and onto a whole canvas, and holds the file's pixels to the canvas's.
  void ExpectDrawsAsTheWholeCanvas(
      const std::function<void(GraphSurface&)>& graph,
      const std::vector<std::string>& report = {}) {
    FakeLettering reference_lettering;
    WholeSurface whole(940, reference_lettering);
    graph(whole);
    for (std::uint32_t i = 0; i < report.size(); ++i) {
      ASSERT_EQ(whole.ReportLine(i, report[i]), std::nullopt);
    }
    Pipeline pipeline("graph.png", 940, lettering_);
    graph(pipeline.recorder());
    pipeline.Cull();
    pipeline.Render();
    pipeline.Write();
    for (std::uint32_t i = 0; i < report.size(); ++i) {
      ASSERT_EQ(pipeline.ReportLine(i, report[i]), std::nullopt);
    }
    ASSERT_EQ(pipeline.Finish(), std::nullopt);
    const auto image = ReadPng("graph.png");
    ASSERT_TRUE(image);
    EXPECT_TRUE(SamePixels(*image, whole.raster()));
  }

  FakeLettering lettering_;
};

// The file is created by Write, or Finish; stages going away before either
// touch nothing.
TEST_F(RecorderTest, CreatesTheFileOnlyWhenWritten) {
  {
    Pipeline pipeline("graph.png", 940, lettering_);
    pipeline.recorder().Fill(kBackground);
    pipeline.recorder().Line({100, 100}, {300, 200}, kLinkWidth, kLinkColour);
    ASSERT_EQ(pipeline.recorder().NodeElement({300, 200}, "7", kLinkColour),
              std::nullopt);
    pipeline.Cull();
    pipeline.Render();
  }
  EXPECT_FALSE(fs::exists("graph.png")) << "the stages going away wrote";
  Pipeline pipeline("graph.png", 980, lettering_);
  pipeline.recorder().Fill(kBackground);
  pipeline.recorder().Line({100, 100}, {300, 200}, kLinkWidth, kLinkColour);
  pipeline.Cull();
  pipeline.Render();
  EXPECT_FALSE(fs::exists("graph.png"));
  pipeline.Write();
  EXPECT_TRUE(fs::exists("graph.png"));
  ASSERT_EQ(pipeline.ReportLine(0, "List"), std::nullopt);
  ASSERT_EQ(pipeline.ReportLine(1, "more"), std::nullopt);
  ASSERT_EQ(pipeline.Finish(), std::nullopt);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 800u);
  EXPECT_EQ(image->height, 980u);
  EXPECT_EQ(image->At(200, 150), kLinkColour);
  EXPECT_EQ(image->At(0, 979), kBackground);
}

TEST_F(RecorderTest, FinishGivesTheSystemErrorOnce) {
  const auto expect_error = [&](const std::string& path, int error_number) {
    Pipeline pipeline(path, 940, lettering_);
    pipeline.recorder().Fill(kBackground);
    pipeline.Cull();
    pipeline.Render();
    pipeline.Write();
    // A line after the failure to create the file changes nothing.
    EXPECT_EQ(pipeline.ReportLine(0, "List"), std::nullopt);
    const auto error = pipeline.Finish();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, std::strerror(error_number));
    const auto again = pipeline.Finish();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->text, error->text);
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

// A fill over shapes still waiting to be drawn covers them, and without
// any fill the rows start black: the file must hold what the same calls
// give on the whole picture. Shapes at the lowest place the painter can
// put them reach the last of the graph's rows (kGraphRows), with a report
// line just below.
TEST_F(RecorderTest, FillsAndShapesGiveTheWholePicturesPixels) {
  const struct {
    std::function<void(GraphSurface&)> graph;
    std::vector<std::string> report;
  } cases[] = {
      {[](GraphSurface& surface) {
         surface.Fill(kBackground);
         surface.Line({100, 100}, {600, 500}, kLinkWidth, kLinkColour);
         (void)surface.NodeElement({300, 300}, "7", kLinkColour);
         surface.Fill(Rgb{10, 20, 30});
         surface.Line({100, 500}, {600, 100}, kLoopLinkWidth,
                      Rgb{217, 119, 87});
         (void)surface.NodeElement({350, 300}, "12", Rgb{217, 119, 87});
       },
       {"List of loops:"}},
      {[](GraphSurface& surface) {
         surface.Line({100, 500}, {600, 100}, kLoopLinkWidth,
                      Rgb{217, 119, 87});
         (void)surface.NodeElement({350, 300}, "12", Rgb{217, 119, 87});
       },
       {}},
      {[](GraphSurface& surface) {
         surface.Fill(kBackground);
         surface.Line({kPlotLow, kPlotHigh}, {kPlotHigh, kPlotHigh},
                      kLoopLinkWidth, Rgb{217, 119, 87});
         (void)surface.NodeElement({kPlotLow, kPlotHigh}, "88", kLinkColour);
         (void)surface.NodeElement({400, kPlotHigh}, "12", Rgb{217, 119, 87});
       },
       {"gjpqy"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ExpectDrawsAsTheWholeCanvas(cases[i].graph, cases[i].report);
  }
}

// Copies of one link back to back draw as the first 255 of them do, and
// the record keeps no more: the file must still hold what drawing every
// copy gives, thin and wide, with runs broken by other shapes, and with a
// copy in another colour, which is no repeat, after a full run of them.
TEST_F(RecorderTest, LinksRepeatedBackToBackGiveEveryCopysPixels) {
  const Rgb loop_colour{217, 119, 87};
  const std::function<void(GraphSurface&)> calls[] = {
      [](GraphSurface& surface) {
        surface.Fill(kBackground);
        for (int i = 0; i < 1000; ++i) {
          surface.Line({100, 100}, {600, 430}, kLinkWidth, kLinkColour);
        }
      },
      [&](GraphSurface& surface) {
        surface.Fill(Rgb{250, 250, 250});
        for (int i = 0; i < 700; ++i) {
          surface.Line({700, 120}, {90, 610}, kLoopLinkWidth, loop_colour);
          if (i % 300 == 0) {
            (void)surface.NodeElement({300, 300}, "7", kLinkColour);
          }
          if (i % 250 == 0) {
            surface.Line({90, 610}, {700, 120}, kLinkWidth, kLinkColour);
          }
        }
      },
      [&](GraphSurface& surface) {
        surface.Fill(kBackground);
        for (int i = 0; i < 300; ++i) {
          surface.Line({100, 100}, {600, 430}, kLoopLinkWidth, kLinkColour);
        }
        surface.Line({100, 100}, {600, 430}, kLoopLinkWidth, loop_colour);
      },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    ExpectDrawsAsTheWholeCanvas(calls[i]);
  }
  Record record;
  for (int i = 0; i < 1000; ++i) {
    record.AddLink({1, 2}, {30, 40}, kLinkWidth, kLinkColour);
  }
  EXPECT_EQ(record.size(), 255u);
  record.AddLink({1, 2}, {30, 41}, kLinkWidth, kLinkColour);
  record.AddLink({1, 2}, {30, 40}, kLinkWidth, kLinkColour);
  EXPECT_EQ(record.size(), 257u);
  for (int i = 0; i < 300; ++i) {
    record.AddLink({1, 2}, {30, 40}, kLinkWidth, kLinkColour);
  }
  record.AddLink({1, 2}, {30, 40}, kLinkWidth, loop_colour);
  ASSERT_EQ(record.size(), 512u);
  EXPECT_EQ(record.LinkAt(511).colour, loop_colour);
}

// A lettering that counts the texts it lays out.
class CountingLettering final : public Lettering {
 public:
  std::optional<text::FontError> LayOut(std::string_view line,
                                        text::FontStyle style, int size,
                                        int visible_right,
                                        text::GlyphSink& sink) override {
    ++laid_out[std::string(line)];
    return fake.LayOut(line, style, size, visible_right, sink);
  }

  FakeLettering fake;
  std::map<std::string, int> laid_out;
};

// Labels drawn again, as loops draw them, are laid out once: again only at
// a place where the canvas edge withholds other squares, or after a fill
// ended what the record held. The file holds the whole canvas's pixels.
TEST_F(RecorderTest, LaysOutALabelDrawnAgainOnce) {
  const Rgb loop_colour{217, 119, 87};
  const auto calls = [&](GraphSurface& surface) {
    for (const Rgb background : {kBackground, Rgb{10, 20, 30}}) {
      surface.Fill(background);
      for (int loop = 0; loop < 3; ++loop) {
        const Rgb colour = loop == 0 ? kLinkColour : loop_colour;
        (void)surface.NodeElement({300, 300}, "7", colour);
        (void)surface.NodeElement({330, 310}, "12", colour);
        (void)surface.NodeElement({770, 500}, "345", colour);
        (void)surface.NodeElement({300, 600}, "345", colour);
      }
    }
  };
  FakeLettering reference_lettering;
  WholeSurface whole(940, reference_lettering);
  calls(whole);
  CountingLettering lettering;
  Pipeline pipeline("graph.png", 940, lettering);
  calls(pipeline.recorder());
  ASSERT_EQ(pipeline.Finish(), std::nullopt);
  const auto image = ReadPng("graph.png");
  ASSERT_TRUE(image);
  EXPECT_TRUE(SamePixels(*image, whole.raster()));
  EXPECT_EQ(lettering.laid_out,
            (std::map<std::string, int>{{"7", 2}, {"12", 2}, {"345", 4}}));
}

// A label that failed fails again when drawn again, with what it drew.
TEST_F(RecorderTest, LaysOutAFailedLabelAgain) {
  CountingLettering lettering;
  lettering.fake.FailAt({"9", "GlyphError(NoSuchGlyph)", true});
  Recorder recorder(lettering);
  recorder.Fill(kBackground);
  for (int i = 0; i < 2; ++i) {
    const auto error = recorder.NodeElement({300, 300}, "9", kLinkColour);
    ASSERT_TRUE(error.has_value()) << i;
    EXPECT_EQ(error->description, "GlyphError(NoSuchGlyph)");
  }
  EXPECT_EQ(lettering.laid_out, (std::map<std::string, int>{{"9", 2}}));
}

}  // namespace
}  // namespace picture
