#include "main/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "main/run.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

TEST(MemAvailable, ReadsTheLineInKibibytes) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"MemTotal: 100 kB\nMemFree: 5 kB\nMemAvailable:   2048 kB\n", 2 << 20},
      {"MemAvailable: 1 kB\n", 1024},
      {"MemTotal: 100 kB\n", std::nullopt},
      {"XMemAvailable: 1 kB\n", std::nullopt},
      {"MemAvailable: 12", std::nullopt},
      {"MemAvailable: 99999999999999999999 kB\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MemAvailable(c.text), c.bytes) << c.text;
  }
}

// A run whose data file would pass its bound: an endless one read only as
// far as the bound, a regular one refused before it is read. The child's
// peak memory shows the endless input was never held beyond the bound.
TEST(DataFileBound, StopsTheReadingWithTheMemoryStop) {
  constexpr std::size_t kBound = std::size_t{48} << 20;
  const fs::path dir = fs::temp_directory_path() /
                       ("loopcheck-bound-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const struct {
    const char* name;
    void (*prepare)(const fs::path& data);
  } cases[] = {
      {"/dev/zero",
       [](const fs::path& data) { fs::create_symlink("/dev/zero", data); }},
      {"a regular file one byte too large",
       [](const fs::path& data) {
         std::ofstream(data) << std::string(kBound + 1, '\n');
       }},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "Data.txt");
    c.prepare(dir / "Data.txt");
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.c_str()) != 0 ||
          !freopen((dir / "stderr").c_str(), "w", stderr) ||
          !freopen((dir / "stdout").c_str(), "w", stdout)) {
        _exit(125);
      }
      _exit(runner::Run(RunLimits{kBound}));
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 101) << c.name;
    std::stringstream err;
    err << std::ifstream(dir / "stderr").rdbuf();
    EXPECT_NE(err.str().find(":\nMemory ran out while reading the data file\n"),
              std::string::npos)
        << c.name << ": " << err.str();
    // ru_maxrss is in KiB; the test process itself adds a few MiB.
    EXPECT_LT(static_cast<std::uint64_t>(usage.ru_maxrss) * 1024,
              kBound + (std::uint64_t{24} << 20))
        << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace runner
