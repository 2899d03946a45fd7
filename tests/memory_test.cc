// Memory that runs out, wherever it runs out: allocations and FreeType calls
// failed one at a time by the test injectors (liballoc_fail.so,
// libft_fail.so). Every run must end with the untouched output or with the
// memory stop, never with a signal or another picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "loopcheck_run.h"

namespace loopcheck_test {
namespace {

namespace fs = std::filesystem;

constexpr char kMemoryStop[] = "Memory ran out while ";

// Fontconfig and its XML parser crash on some of their own failed
// allocations (a null result used, a half-made configuration destroyed
// later), and FreeType reports some of its own as success: neither is this
// project's to mend, so the sweep spares their allocations. The failures
// that FreeType reports, and the results the fonts can tell memory from (an
// 'OS/2' table left out, a sort that gave nothing), are what the FreeType
// and Fontconfig injector makes.
constexpr char kSpared[] = "libfontconfig,libexpat,libfreetype";

class InjectedFailures : public LoopcheckRun {
 protected:
  void SetUp() override {
#ifdef LOOPCHECK_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocator must come first in the "
                    "process, before any LD_PRELOAD library";
#endif
    if (Emulated()) {
      GTEST_SKIP() << "LD_PRELOAD would load the injectors into the "
                      "emulator, not the program";
    }
    LoopcheckRun::SetUp();
    AddFont("DejaVuSans-ExtraLight.ttf",
            ReadDejaVu("DejaVuSans-ExtraLight.ttf"));
    std::ifstream example(fs::path(LOOPCHECK_SOURCE_DIR) / "examples" /
                          "Data.txt");
    std::stringstream text;
    text << example.rdbuf();
    WriteData(text.str());
    good_ = Run();
    ASSERT_EQ(good_.status, 0) << good_.err;
    good_picture_ = ReadPicture();
    ASSERT_TRUE(good_picture_);
  }

  void Inject(const char* library) {
    ClearEnv();
    SetEnv("LD_PRELOAD", std::string(LOOPCHECK_INJECTORS) + "/" + library);
  }

  // How a failed run ended, or nothing when it ended right.
  std::optional<std::string> Judge(const Outcome& run) {
    const std::string before_timing =
        good_.out.substr(0, good_.out.rfind("Algorithm took "));
    if (run.status == 0) {
      if (run.out.substr(0, before_timing.size()) != before_timing) {
        return "status 0 with other output: " + run.out;
      }
      const auto picture = ReadPicture();
      if (!picture || picture->width != good_picture_->width ||
          picture->height != good_picture_->height ||
          picture->rgb != good_picture_->rgb) {
        return std::string("status 0 with another picture");
      }
      return std::nullopt;
    }
    if (run.status != 101) {
      return "status " + std::to_string(run.status) + ": " + run.err;
    }
    if (run.err.find(kMemoryStop) == std::string::npos) {
      return "101 without the memory stop: " + run.err;
    }
    if (good_.out.compare(0, run.out.size(), run.out) != 0) {
      return "101 with other output: " + run.out;
    }
    return std::nullopt;
  }

  std::uint64_t CountAllocations() {
    Inject("liballoc_fail.so");
    SetEnv("ALLOC_SPARE", kSpared);
    SetEnv("ALLOC_COUNT_FILE", (root_ / "count").string());
    EXPECT_EQ(Run().status, 0);
    return std::stoull(ReadFile(root_ / "count"));
  }

  Outcome good_;
  std::optional<picture::testing::Image> good_picture_;
};

// Each seen on the example: the run must end with the memory stop of the
// stage, the log up to there, and graph.png as far as it was drawn.
TEST_F(InjectedFailures, NamedFailuresGiveTheMemoryStop) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    const char* stage;
  };
  const Case cases[] = {
      // 82 384 bytes: the encoder's deflate state, made after graph.png was
      // created; the rows drawn so far still go into the file.
      {"the deflate state",
       {{"ALLOC_FAIL_SIZE", "82384"}, {"ALLOC_FAIL_AT", "1"}},
       "drawing the picture"},
      {"every allocation from the first of 1 MB on",
       {{"ALLOC_FAIL_FROM_BYTES", "1048576"}},
       nullptr},
      // Failing from the first allocation the program makes: its start
      // must do without the heap too. A copy of the C++ runtime linked
      // into the program would make its pool for exceptions then and
      // lose it, and no exception could be thrown after.
      {"every allocation from the first on",
       {{"ALLOC_FAIL_FROM", "1"}},
       nullptr},
  };
  for (const Case& c : cases) {
    Inject("liballoc_fail.so");
    for (const auto& [name, value] : c.env) SetEnv(name, value);
    fs::remove(work_ / "graph.png");
    const Outcome run = Run();
    EXPECT_EQ(run.status, 101) << c.name << ": " << run.err;
    const std::string stop =
        std::string(kMemoryStop) + (c.stage ? c.stage : "");
    EXPECT_NE(run.err.find(stop), std::string::npos) << c.name << run.err;
    EXPECT_EQ(Judge(run), std::nullopt) << c.name;
    if (c.stage != nullptr) {
      EXPECT_TRUE(ReadPicture()) << c.name << ": no whole graph.png";
    }
  }
}

// Sampled points of the example's allocations, each failing alone and with
// every later one failing too, so that the memory stop itself must do
// without the heap. The full sweep is bench/alloc_sweep.py.
TEST_F(InjectedFailures, EveryAllocationFailureEndsRight) {
  const std::uint64_t count = CountAllocations();
  ASSERT_GT(count, 100u);
  const std::uint64_t stride = std::max<std::uint64_t>(1, count / 40);
  for (const char* mode : {"ALLOC_FAIL_AT", "ALLOC_FAIL_FROM"}) {
    for (std::uint64_t k = 1; k <= count; k += stride) {
      Inject("liballoc_fail.so");
      SetEnv("ALLOC_SPARE", kSpared);
      SetEnv(mode, std::to_string(k));
      fs::remove(work_ / "graph.png");
      const auto start = std::chrono::steady_clock::now();
      const Outcome run = Run();
      EXPECT_EQ(Judge(run), std::nullopt) << mode << "=" << k;
      EXPECT_LT(std::chrono::steady_clock::now() - start,
                std::chrono::seconds(1))
          << mode << "=" << k << run.err;
    }
  }
}

// Results that do not say memory, though nothing else can have made them
// while the configuration holds fonts: FreeType 2.12's FT_Init_FreeType
// without its memory manager, an 'OS/2' table that FreeType left out while
// loading it, a sort of the fonts that gave nothing. Failing from the first
// call on must give the memory stop, never "no such font" or a picture in
// another face; failing once, the untouched run or the memory stop.
TEST_F(InjectedFailures, LibraryResultsThatCanOnlyBeMemoryGiveTheMemoryStop) {
  struct Case {
    const char* call;
    const char* error;  // the FreeType error code given, if not the default
  };
  const Case cases[] = {
      {"FT_Init_FreeType", "7"},  // FT_Err_Unimplemented_Feature
      {"FT_Get_Sfnt_Table", nullptr},
      {"FcFontSort", nullptr},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"FT_FAIL_FROM", "FT_FAIL_AT"}) {
      Inject("libft_fail.so");
      SetEnv("FT_FAIL_CALL", c.call);
      SetEnv(mode, "1");
      if (c.error != nullptr) SetEnv("FT_FAIL_ERROR", c.error);
      fs::remove(work_ / "graph.png");
      const Outcome run = Run();
      EXPECT_EQ(Judge(run), std::nullopt) << c.call << ", " << mode;
      if (std::string_view(mode) == "FT_FAIL_FROM") {
        EXPECT_EQ(run.status, 101) << c.call << ": " << run.err;
        EXPECT_NE(
            run.err.find(std::string(kMemoryStop) + "drawing the picture\n"),
            std::string::npos)
            << c.call << ": " << run.err;
      }
    }
  }
}

// Out of memory from each FreeType and Fontconfig call the injector knows:
// the first and fourth face opened among them, where a face skipped for it
// would draw the labels or the report in another face.
TEST_F(InjectedFailures, LibraryOutOfMemoryIsNeverAnotherFace) {
  Inject("libft_fail.so");
  SetEnv("FT_COUNT_FILE", (root_ / "calls").string());
  ASSERT_EQ(Run().status, 0);
  std::istringstream calls(ReadFile(root_ / "calls"));
  std::string name;
  std::uint64_t count = 0;
  int tried = 0;
  while (calls >> name >> count) {
    for (std::uint64_t k = 1; k <= std::min<std::uint64_t>(count, 6); ++k) {
      Inject("libft_fail.so");
      SetEnv("FT_FAIL_CALL", name);
      SetEnv("FT_FAIL_AT", std::to_string(k));
      fs::remove(work_ / "graph.png");
      const Outcome run = Run();
      EXPECT_EQ(Judge(run), std::nullopt) << name << " #" << k << run.out;
      if (name == "FT_Open_Face" && (k == 1 || k == 4)) {
        EXPECT_EQ(run.status, 101) << name << " #" << k;
      }
      ++tried;
    }
  }
  EXPECT_GT(tried, 10);
}

}  // namespace
}  // namespace loopcheck_test
