// Draws scenes made from the input's bytes through draw_image and as the
// painter's order on one plain raster of the whole canvas, with a lettering
// that may fail at one of the texts: the two must stop at the same place
// and agree on every pixel.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "picture/test_support.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const TempFolder folder;
  picture::testing::ByteChoices choices({data, size});
  const picture::testing::Scene scene = picture::testing::RandomScene(choices);
  std::optional<picture::testing::FakeLettering::Failure> failure;
  if (choices.OneIn(2)) failure = RandomFailure(scene, choices);
  // Mostly as a run draws, else with one of the layer settings.
  picture::testing::Stages stages;
  if (const std::uint64_t setting = choices.Below(8); setting < 4) {
    stages = picture::testing::LayerSetting(setting);
  }
  const auto result = picture::testing::PipelineMatchesReference(
      scene, failure, folder.File("graph.png"), stages);
  if (!result) {
    std::fprintf(stderr, "%s: %s%s%s\n", Describe(scene).c_str(),
                 result.message(), failure ? "; failing at " : "",
                 failure ? failure->line.c_str() : "");
    std::abort();
  }
  return 0;
}
