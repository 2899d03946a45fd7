// The picture draw_image writes against the same picture drawn by the
// painter's order on one plain raster of the whole canvas: whatever the
// pipeline leaves out, caches or streams, the file must not differ by a
// pixel.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "picture/test_support.h"

namespace picture {
namespace {

using testing::Describe;
using testing::FakeLettering;
using testing::PipelineMatchesReference;
using testing::RandomFailure;
using testing::RandomScene;
using testing::Scene;
using testing::SeededChoices;

// Every scene on every Highway target, each named in the test's name: a
// vector form that writes past its pixels shows only where bands and
// caches cut the picture.
class RandomSceneTest : public testing::TempDirTest,
                        public ::testing::WithParamInterface<
                            std::tuple<std::int64_t, std::uint64_t>> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (!testing::ChooseTarget(Target())) {
      GTEST_SKIP() << "this CPU has no " << hwy::TargetName(Target());
    }
    testing::RecordTarget();
  }
  void TearDown() override {
    testing::ChooseBestTarget();
    TempDirTest::TearDown();
  }
  [[nodiscard]] std::int64_t Target() const { return std::get<0>(GetParam()); }
  [[nodiscard]] std::uint64_t Seed() const { return std::get<1>(GetParam()); }
};

// Each seed's scene three ways: as a run draws it; with a text that fails,
// where both sides must stop at the same text and agree on what was drawn
// before it, which the pipeline still writes; and with the seed's setting
// of the stages (culling forced either way, replays off).
TEST_P(RandomSceneTest, PipelineDrawsTheReferencePicture) {
  SeededChoices choices(Seed());
  const Scene scene = RandomScene(choices);
  const FakeLettering::Failure failure = RandomFailure(scene, choices);
  const struct {
    const char* how;
    std::optional<FakeLettering::Failure> failure;
    testing::Stages stages;
  } ways[] = {
      {"as a run draws it", std::nullopt, {}},
      {"failing", failure, {}},
      {"with its layer setting", std::nullopt, testing::LayerSetting(Seed())},
  };
  for (const auto& way : ways) {
    EXPECT_TRUE(
        PipelineMatchesReference(scene, way.failure, "graph.png", way.stages))
        << "seed " << Seed() << " " << way.how << ": " << Describe(scene)
        << (way.failure ? "; failing at \"" + failure.line + "\" (" +
                              failure.description + ")"
                        : "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, RandomSceneTest,
    ::testing::Combine(::testing::ValuesIn(testing::CompiledTargets()),
                       ::testing::Range<std::uint64_t>(1, 65)),
    [](const ::testing::TestParamInfo<RandomSceneTest::ParamType>& param) {
      return std::string(hwy::TargetName(std::get<0>(param.param))) + "_" +
             std::to_string(std::get<1>(param.param));
    });

// Hand-made scenes for what random ones meet rarely.
Scene LongReportScene() {
  // A report long enough for many bands, labels running off the canvas,
  // node elements drawn again and again (a repeated id, loops over the same
  // nodes, a loop's run of elements coming back often enough to be
  // recorded) and a line wider than the canvas.
  Scene scene;
  scene.nodes = {{1, {2, 3}},
                 {2, {3}},
                 {3, {1}},
                 {4, {1, 4}},
                 {18446744073709551615u, {1, 2}},
                 {2, {4}}};
  scene.loops = {{1, 2, 3, 1},
                 {2, 3, 1, 2},
                 {3, 1, 2, 3},
                 {18446744073709551615u, 1, 2, 18446744073709551615u},
                 {2, 3, 1, 2}};
  for (int i = 0; i < 12; ++i) {
    scene.loops.push_back(i % 3 == 2 ? graph::Path{4, 1, 2, 4}
                                     : graph::Path{3, 1, 2, 3});
  }
  scene.report = "List of loops:\n";
  for (int i = 0; i < 40; ++i) {
    scene.report += " * Loop (" + std::to_string(i) + ", 2, 3, 1) is a cycle\n";
  }
  scene.report +=
      std::string(120, 'W') + "\n\n" + "last line without a line feed";
  return scene;
}

Scene LoopLinksUnderTheirNodesScene() {
  // Forty nodes on the circle lie closer than their discs are wide, so the
  // loop links between neighbours vanish under the loop's node elements,
  // while a chord across the circle does not.
  Scene scene;
  graph::Path ring;
  for (std::uint64_t id = 1; id <= 40; ++id) {
    scene.nodes.push_back({id, {id % 40 + 1}});
    if (id <= 10 || id >= 25) ring.push_back(id);
  }
  ring.push_back(1);
  const graph::Path across = {1, 2, 21, 1};
  for (int i = 0; i < 16; ++i) {
    scene.loops.push_back(i % 4 == 3 ? across : ring);
  }
  scene.report = "List of loops:\n";
  for (std::size_t i = 0; i < scene.loops.size(); ++i) {
    scene.report += " * loop\n";
  }
  return scene;
}

Scene ShapesUnderLaterOnesScene() {
  // Discs closer than their width, so most of each node element lies under
  // later ones, and links piled over each other and under the discs, most
  // of them hidden entirely; loops over the same nodes on top.
  constexpr std::uint64_t kNodes = 150;
  Scene scene;
  for (std::uint64_t id = 1; id <= kNodes; ++id) {
    scene.nodes.push_back(
        {id * 1000003,
         {(id * 7 % kNodes + 1) * 1000003, (id * 31 % kNodes + 1) * 1000003,
          (id * 61 % kNodes + 1) * 1000003}});
  }
  for (std::uint64_t k = 0; k < 6; ++k) {
    graph::Path loop;
    for (std::uint64_t step = 0; step < 5; ++step) {
      loop.push_back(((k * 37 + step * 53) % kNodes + 1) * 1000003);
    }
    loop.push_back(loop.front());
    scene.loops.push_back(loop);
    scene.loops.push_back(loop);
  }
  scene.report = "List of loops:\n";
  for (std::size_t i = 0; i < scene.loops.size(); ++i) {
    scene.report += " * loop\n";
  }
  return scene;
}

using HandMadeSceneTest = testing::TargetTest;

INSTANTIATE_TEST_SUITE_P(Targets, HandMadeSceneTest,
                         ::testing::ValuesIn(testing::CompiledTargets()),
                         testing::TargetName);

TEST_P(HandMadeSceneTest, PipelineDrawsTheReferencePicture) {
  const struct {
    const char* name;
    Scene scene;
    // A pixel that must show ink, so the comparison is seen to cover it.
    std::optional<Pixel> inked;
  } cases[] = {
      // Report line 43 (canvas row 830 + 40 * 43), in its first glyph.
      {"a long report", LongReportScene(), Pixel{30, 2562}},
      {"loop links under their nodes", LoopLinksUnderTheirNodesScene(), {}},
      {"shapes under later ones", ShapesUnderLaterOnesScene(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(PipelineMatchesReference(c.scene, std::nullopt, "graph.png"));
    for (std::uint64_t setting = 0; setting < 4; ++setting) {
      SCOPED_TRACE("layer setting " + std::to_string(setting));
      EXPECT_TRUE(PipelineMatchesReference(c.scene, std::nullopt, "other.png",
                                           testing::LayerSetting(setting)));
    }
    if (c.inked) {
      const auto image = testing::ReadPng("graph.png");
      ASSERT_TRUE(image);
      EXPECT_NE(image->At(c.inked->x, c.inked->y), kBackground);
    }
  }
}

}  // namespace
}  // namespace picture
