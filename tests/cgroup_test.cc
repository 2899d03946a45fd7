// Runs under a real cgroup memory limit, of version 2 or 1, where the test
// may make one (as root, with the memory controller there): every run ends
// with its whole output or with the memory stop, never killed by the kernel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "loopcheck_run.h"

namespace loopcheck_test {
namespace {

namespace fs = std::filesystem;

// A few tens of MB show what 512 MB shows, in a fraction of the time.
constexpr std::uint64_t kLimit = std::uint64_t{40} << 20;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The folder of this process's group in one hierarchy: its path from
// /proc/self/cgroup (the line `controller` names, "" for version 2's), below
// the mount point that mountinfo gives for `fs_type` with `option`.
std::optional<fs::path> OwnGroup(std::string_view controller,
                                 std::string_view fs_type,
                                 std::string_view option) {
  std::ifstream groups("/proc/self/cgroup");
  std::optional<std::string> path;
  for (std::string line; std::getline(groups, line);) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string names =
        "," + line.substr(first + 1, second - first - 1) + ",";
    const bool ours = controller.empty()
                          ? line.substr(0, second + 1) == "0::"
                          : names.find("," + std::string(controller) + ",") !=
                                std::string::npos;
    if (ours) path = line.substr(second + 1);
  }
  if (!path) return std::nullopt;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, word;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> word && word != "-") {
    }
    std::string type, source, options;
    fields >> type >> source >> options;
    if (type != fs_type ||
        (!option.empty() &&
         ("," + options + ",").find("," + std::string(option) + ",") ==
             std::string::npos)) {
      continue;
    }
    std::string below = *path;
    if (root != "/" && below.rfind(root, 0) == 0) below.erase(0, root.size());
    return fs::path(point) / fs::path(below).relative_path();
  }
  return std::nullopt;
}

bool WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A group with a memory limit, below this process's own or beside it,
// removed with its owner. The test process steps in only to start a run, which
// stays there, and steps back at once.
class MemoryGroup {
 public:
  // Nothing, with the reason in `why_not`, where no group can be made.
  static std::optional<MemoryGroup> Make(bool version2, std::uint64_t limit,
                                         std::string& why_not) {
    const auto own = version2 ? OwnGroup("", "cgroup2", "")
                              : OwnGroup("memory", "cgroup", "memory");
    if (!own) {
      why_not = "no memory hierarchy of this version holds this process";
      return std::nullopt;
    }
    // Version 2 gives a child the controller only where its parent hands it
    // down, and a group with processes hands down none: the group is made
    // beside this process's own, where that one's parent hands it down.
    fs::path base = *own;
    if (version2) {
      const auto hands_down = [](const fs::path& group) {
        return (" " + Trimmed(ReadFile(group / "cgroup.subtree_control")) + " ")
                   .find(" memory ") != std::string::npos;
      };
      if (!hands_down(base)) base = own->parent_path();
      if (!hands_down(base)) {
        why_not = "no version 2 group here hands the memory controller down";
        return std::nullopt;
      }
    }
    const fs::path dir = base / ("loopcheck-test-" + std::to_string(getpid()));
    std::error_code error;
    if (!fs::create_directory(dir, error)) {
      why_not = "cannot make " + dir.string() + ": " + error.message();
      return std::nullopt;
    }
    MemoryGroup group(*own, dir);
    const char* limit_file = version2 ? "memory.max" : "memory.limit_in_bytes";
    if (!WriteText(dir / limit_file, std::to_string(limit))) {
      why_not = "cannot set " + (dir / limit_file).string();
      return std::nullopt;
    }
    return group;
  }

  MemoryGroup(MemoryGroup&& other) noexcept
      : home_(other.home_), dir_(std::move(other.dir_)) {
    other.dir_.clear();
  }
  MemoryGroup& operator=(MemoryGroup&&) = delete;
  ~MemoryGroup() {
    if (dir_.empty()) return;
    std::error_code ignored;
    fs::remove(dir_, ignored);
  }

  // Whether this process could move into the group, or back to its own.
  [[nodiscard]] bool Enter() const {
    return WriteText(dir_ / "cgroup.procs", "0");
  }
  [[nodiscard]] bool Leave() const {
    return WriteText(home_ / "cgroup.procs", "0");
  }

 private:
  MemoryGroup(fs::path home, fs::path dir)
      : home_(std::move(home)), dir_(std::move(dir)) {}

  fs::path home_;
  fs::path dir_;
};

// Lines `i:i+1`, a valid graph much larger than its file.
std::string Chain(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += std::to_string(i) + ":" + std::to_string(i + 1) + "\n";
  }
  return text;
}

// Every pair of nodes linked, and a path through all of them once: its
// loops and report grow with the cube of its size, its file with the square.
std::string Complete(int nodes) {
  std::string text;
  for (int i = 1; i <= nodes; ++i) {
    text += std::to_string(i) + ":";
    const char* comma = "";
    for (int j = 1; j <= nodes; ++j) {
      if (j == i) continue;
      text += comma + std::to_string(j);
      comma = ",";
    }
    text += "\n";
  }
  for (int i = 1; i <= nodes; ++i) {
    text += std::to_string(i) + (i == nodes ? "\n" : ",");
  }
  return text;
}

class UnderMemoryLimit : public LoopcheckRun,
                         public testing::WithParamInterface<bool> {
 protected:
  // Runs the binary in a fresh group limited to kLimit.
  std::optional<Outcome> RunLimited() {
    std::string why_not;
    auto group = MemoryGroup::Make(GetParam(), kLimit, why_not);
    if (!group) {
      skipped_ = why_not;
      return std::nullopt;
    }
    EXPECT_TRUE(group->Enter());
    const pid_t child = Start();
    EXPECT_TRUE(group->Leave());
    return Finish(child);
  }

  std::string skipped_;
};

TEST_P(UnderMemoryLimit, StopsForMemoryBeforeTheKernelKills) {
#ifdef LOOPCHECK_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator ends the process where memory "
                  "is refused, instead of failing the allocation";
#endif
  if (Emulated()) {
    GTEST_SKIP() << "the group's limit would count the emulator's own "
                    "memory, and the emulator keeps the program's data "
                    "limit from the kernel";
  }
  const fs::path zero = "/dev/zero";
  const struct {
    const char* name;
    std::string data;  // empty: a link to /dev/zero
    // The stage that must stop, "" for any.
    const char* stage;
    // Whether the whole output will do instead of the stop.
    bool may_finish;
  } cases[] = {
      {"/dev/zero", "", "reading the data file", false},
      {"NUL bytes, twice the limit", std::string(2 * kLimit, '\0'),
       "reading the data file", false},
      {"a chain within the file's share, its graph beyond the limit",
       Chain(550'000), "reading the data file", false},
      {"a complete graph of 300 nodes, its loops beyond the limit",
       Complete(300), "", false},
      {"a complete graph of 150 nodes, its picture near the limit",
       Complete(150), "", true},
  };
  for (const auto& c : cases) {
    fs::remove(work_ / "Data.txt");
    fs::remove(work_ / "graph.png");
    if (c.data.empty()) {
      fs::create_symlink(zero, work_ / "Data.txt");
    } else {
      WriteData(c.data);
    }
    const auto run = RunLimited();
    if (!run) GTEST_SKIP() << skipped_;
    ASSERT_NE(run->status, -1) << c.name << ": killed";
    EXPECT_EQ(run->out.substr(0, 12), "Starting...\n") << c.name;
    if (c.may_finish && run->status == 0) {
      EXPECT_NE(run->out.find(kClosing), std::string::npos) << c.name;
      EXPECT_TRUE(ReadPicture()) << c.name;
      continue;
    }
    EXPECT_EQ(run->status, 101) << c.name;
    const std::string stop = std::string("Memory ran out while ") + c.stage;
    EXPECT_NE(run->err.find(stop), std::string::npos) << c.name << run->err;
  }
}

// A run that fits the limit is the run without one, byte for byte and pixel
// for pixel.
TEST_P(UnderMemoryLimit, LeavesARunThatFitsUntouched) {
  WriteData(Complete(40));
  const Outcome free_run = Run();
  ASSERT_EQ(free_run.status, 0) << free_run.err;
  const auto free_picture = ReadPicture();
  ASSERT_TRUE(free_picture);
  fs::remove(work_ / "graph.png");
#ifdef LOOPCHECK_SANITIZED
  // The leak check at exit maps a stack of its own beyond the data limit
  // the program set itself to fit the group, and is refused; every other
  // sanitized run checks for leaks.
  const char* const options = std::getenv("ASAN_OPTIONS");
  const std::optional<std::string> kept =
      options != nullptr ? std::optional<std::string>(options) : std::nullopt;
  setenv("ASAN_OPTIONS", (kept.value_or("") + ":detect_leaks=0").c_str(), 1);
#endif
  const auto run = RunLimited();
#ifdef LOOPCHECK_SANITIZED
  if (kept) {
    setenv("ASAN_OPTIONS", kept->c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
#endif
  if (!run) GTEST_SKIP() << skipped_;
  ASSERT_EQ(run->status, 0) << run->err;
  const std::string_view timing = "Algorithm took ";
  EXPECT_EQ(run->out.substr(0, run->out.rfind(timing)),
            free_run.out.substr(0, free_run.out.rfind(timing)));
  const auto picture = ReadPicture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->height, free_picture->height);
  EXPECT_TRUE(picture->rgb == free_picture->rgb);
}

INSTANTIATE_TEST_SUITE_P(CgroupVersions, UnderMemoryLimit, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& version) {
                           return version.param ? "Version2" : "Version1";
                         });

}  // namespace
}  // namespace loopcheck_test
