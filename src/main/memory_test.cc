/*
 * Checks how the memory budget is read and shared out, and then how a whole run behaves at its
 * data file bound. The budget tests write imitation /proc and cgroup files into a temporary folder
 * and pass that folder as the root, so the parsing works on known text. Process limits are the
 * exception: getrlimit knows no root, so the test process's real limits enter the result and the
 * tests have to account for them. The last test forks a child for each case and judges the run by
 * its exit status, its stderr and its peak resident memory.
 */
#include "main/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "main/run.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

// The unit is KiB, so 2048 kB gives 2048 * 1024 = 2 << 20 bytes. The refused texts each meet a
// different check: no key at all, a key that does not start its line, a number without " kB" after
// it, and a number too large for 64 bits, which from_chars reports as an error instead of
// wrapping.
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

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A fake system's files under a folder of their own, removed with it.
class FakeTree {
 public:
  // The process id keeps test processes that run side by side apart. Within one process every tree
  // has the same path, so two must not be alive at once: the second would delete the first one's
  // files.
  FakeTree()
      : root_(fs::temp_directory_path() /
              ("loopcheck-tree-" + std::to_string(getpid()))) {
    // Clears what an earlier process with the same id may have left, since a stray control file
    // would count as a limit.
    fs::remove_all(root_);
  }
  ~FakeTree() { fs::remove_all(root_); }
  FakeTree(const FakeTree&) = delete;
  FakeTree& operator=(const FakeTree&) = delete;

  // `path` must be relative, because joining an absolute path to `root_` would drop the root and
  // name a file of the real system. The stream is a temporary, so the text is flushed and the file
  // closed before the call returns.
  void Write(const std::string& path, const std::string& text) const {
    const fs::path file = root_ / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  [[nodiscard]] std::string root() const { return root_.string(); }

 private:
  fs::path root_;
};

// Gives the form of a cgroup control file, a decimal byte count and a line feed: Bytes(100) is
// "104857600\n".
std::string Bytes(std::uint64_t mib) {
  return std::to_string(mib * kMiB) + "\n";
}

// What a soft process limit leaves beside the fake statm's empty process.
std::optional<std::uint64_t> SoftLimit(int resource) {
  rlimit limit{};
  // An unlimited resource gives nothing rather than a huge number, as in the code under test.
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return limit.rlim_cur;
}

// Counted from 0, field 3 is the mount's own root and field 4 the mount point. The file system
// type and the options are looked up after " - ", as fields 0 and 2 there.
constexpr char kV2Mount[] =
    "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
constexpr char kV1Mount[] =
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup "
    "rw,memory\n";
// Version 1 has no "max" word here: the limit is an ordinary number that parses, and the headroom
// it leaves is so large that the memory available wins the minimum.
constexpr char kUnlimitedV1[] = "9223372036854771712\n";

// Each case adds cgroup files to a machine with 1024 MiB available, so 1024 means that no group
// limit took effect. In the ancestor case the group leaves 100 - 30 = 70 and its parent 50 - 45 =
// 5, so 5 wins. In the subtree case the mount's root "/outer" is taken off "/outer/a", which
// leaves the folder "/a" below the mount point. In the version 1 case with idle cache, 64 - (16 -
// 8) gives 56.
TEST(MemoryBudget, TakesTheLeastThatEveryLimitLeaves) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    // Paths relative to the fake root, each with its file's text.
    Files files;
    // The budget expected in MiB, before the test process's own limits are applied.
    std::uint64_t mib;
  } cases[] = {
      {"no cgroup: the memory available", {}, 1024},
      {"version 2: the limit less the usage",
       {{"proc/self/cgroup", "0::/a/b\n"},
        {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/a/b/memory.max", Bytes(100)},
        {"sys/fs/cgroup/a/b/memory.current", Bytes(30)}},
       70},
      {"version 2: an ancestor leaves less",
       {{"proc/self/cgroup", "0::/a/b\n"},
        {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/a/b/memory.max", Bytes(100)},
        {"sys/fs/cgroup/a/b/memory.current", Bytes(30)},
        {"sys/fs/cgroup/a/memory.max", Bytes(50)},
        {"sys/fs/cgroup/a/memory.current", Bytes(45)}},
       5},
      {"version 2: memory.high below an unlimited memory.max",
       {{"proc/self/cgroup", "0::/a\n"},
        {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/a/memory.max", "max\n"},
        {"sys/fs/cgroup/a/memory.high", Bytes(20)},
        {"sys/fs/cgroup/a/memory.current", Bytes(5)}},
       15},
      {"version 2: idle file cache is not counted as used",
       {{"proc/self/cgroup", "0::/a\n"},
        {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/a/memory.max", Bytes(100)},
        {"sys/fs/cgroup/a/memory.current", Bytes(90)},
        {"sys/fs/cgroup/a/memory.stat",
         "anon 4096\nactive_file 1\ninactive_file " + Bytes(40)}},
       50},
      {"version 2: usage beyond the limit leaves nothing",
       {{"proc/self/cgroup", "0::/a\n"},
        {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/a/memory.max", Bytes(10)},
        {"sys/fs/cgroup/a/memory.current", Bytes(12)}},
       0},
      {"version 2: a namespace's own group at the mount point",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo", kV2Mount},
        {"sys/fs/cgroup/memory.max", Bytes(200)},
        {"sys/fs/cgroup/memory.current", Bytes(50)}},
       150},
      {"version 2: mounted elsewhere, a blank in its path",
       {{"proc/self/cgroup", "0::/a\n"},
        {"proc/self/mountinfo",
         "25 1 8:1 / / rw - ext4 /dev/vda rw\n"
         "30 1 0:26 / /run/my\\040groups rw - cgroup2 none rw\n"},
        {"run/my groups/a/memory.max", Bytes(64)},
        {"run/my groups/a/memory.current", Bytes(4)}},
       60},
      {"version 2: a mount of a subtree",
       {{"proc/self/cgroup", "0::/outer/a\n"},
        {"proc/self/mountinfo",
         "30 1 0:26 /outer /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"sys/fs/cgroup/a/memory.max", Bytes(64)},
        {"sys/fs/cgroup/a/memory.current", Bytes(14)}},
       50},
      {"version 1: the limit less the usage less idle cache",
       {{"proc/self/cgroup", "5:cpu:/other\n4:memory:/x\n0::/\n"},
        {"proc/self/mountinfo",
         "39 36 0:35 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n" +
             std::string(kV1Mount)},
        {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", Bytes(64)},
        {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", Bytes(16)},
        {"sys/fs/cgroup/memory/x/memory.stat",
         "cache 1\ninactive_file 1\ntotal_inactive_file " + Bytes(8)},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", kUnlimitedV1},
        {"sys/fs/cgroup/memory/memory.usage_in_bytes", Bytes(900)}},
       56},
      {"version 1: memory mounted with another controller",
       {{"proc/self/cgroup", "3:cpu,memory:/x/y\n"},
        {"proc/self/mountinfo",
         "40 36 0:36 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup "
         "rw,cpu,memory\n"},
        {"sys/fs/cgroup/cpu,memory/x/y/memory.limit_in_bytes", Bytes(300)},
        {"sys/fs/cgroup/cpu,memory/x/y/memory.usage_in_bytes", Bytes(0)},
        {"sys/fs/cgroup/cpu,memory/x/memory.limit_in_bytes", Bytes(40)},
        {"sys/fs/cgroup/cpu,memory/x/memory.usage_in_bytes", Bytes(10)}},
       30},
      {"version 1: unlimited",
       {{"proc/self/cgroup", "4:memory:/x\n"},
        {"proc/self/mountinfo", kV1Mount},
        {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", kUnlimitedV1},
        {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", Bytes(1)}},
       1024},
      {"both versions: the smaller",
       {{"proc/self/cgroup", "4:memory:/x\n0::/a\n"},
        {"proc/self/mountinfo", std::string(kV1Mount) + kV2Mount},
        {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", Bytes(90)},
        {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", Bytes(0)},
        {"sys/fs/cgroup/a/memory.max", Bytes(80)},
        {"sys/fs/cgroup/a/memory.current", Bytes(0)}},
       80},
      {"a cgroup line without its mount",
       {{"proc/self/cgroup", "0::/a\n"},
        {"proc/self/mountinfo", kV1Mount},
        {"sys/fs/cgroup/a/memory.max", Bytes(8)}},
       1024},
  };
  // MemoryBudget also asks getrlimit, so a test run started under a low ulimit gets a smaller
  // budget. The lower of the two soft limits is kept here to cap the expected values.
  std::optional<std::uint64_t> process_limit = SoftLimit(RLIMIT_AS);
  if (const auto data = SoftLimit(RLIMIT_DATA)) {
    process_limit = std::min(process_limit.value_or(*data), *data);
  }
  for (const auto& c : cases) {
    // Made anew for each case: files left from the case before would add limits to this one.
    const FakeTree tree;
    // 1048576 kB is 1024 MiB.
    tree.Write("proc/meminfo",
               "MemTotal: 9999999 kB\nMemAvailable: 1048576 kB\n");
    // With zero pages mapped, a process limit leaves its whole soft value, which is what SoftLimit
    // returns.
    tree.Write("proc/self/statm", "0 0 0 0 0 0 0\n");
    for (const auto& [path, text] : c.files) tree.Write(path, text);
    const std::uint64_t want =
        std::min(c.mib * kMiB, process_limit.value_or(UINT64_MAX));
    EXPECT_EQ(MemoryBudget(tree.root()), want) << c.name;
  }
}

// A process limit leaves its soft value less what the process maps of the
// kind it counts: all of it for RLIMIT_AS, data and stack for RLIMIT_DATA.
TEST(MemoryBudget, TakesWhatTheProcessLimitsLeave) {
  const FakeTree tree;
  tree.Write("proc/meminfo", "MemAvailable: 4194304 kB\n");
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // statm counts pages: field 0 is the whole mapped size and field 5 data and stack. With 4 KiB
  // pages these are 16 MiB and 4 MiB.
  tree.Write("proc/self/statm", "4096 10 0 0 0 1024 0\n");
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(resource, &saved), 0);
    rlimit lower = saved;
    const std::uint64_t most = std::uint64_t{1} << 40;
    // A soft limit cannot be set above the hard one. The skip comes before setrlimit, so it leaves
    // this resource's limit as it was.
    if (lower.rlim_max != RLIM_INFINITY && lower.rlim_max < most) {
      GTEST_SKIP() << "the hard limit is below 1 TiB";
    }
    lower.rlim_cur = most;
    ASSERT_EQ(setrlimit(resource, &lower), 0);
    const auto budget = MemoryBudget(tree.root());
    // Restored before the budget is checked, so that a failed expectation does not leave the
    // changed limit to later tests.
    ASSERT_EQ(setrlimit(resource, &saved), 0);
    const std::uint64_t mapped = (resource == RLIMIT_AS ? 4096 : 1024) * page;
    EXPECT_EQ(budget, std::min(most - mapped, std::uint64_t{4} << 30))
        << resource;
  }
}

// Traced for 100 MiB: half is 50, the share kept beside the file is min(64, 25) = 25, and 25
// remains for the file. For 1024 MiB it is 512 - 64 = 448. With the largest budget, adding what is
// already held stops at the maximum instead of wrapping round to a tiny limit. Without a budget,
// all three limits are at their maximum.
TEST(LimitsOf, SharesTheBudget) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::optional<std::uint64_t> budget;
    Footprint now;
    std::uint64_t file;
    std::uint64_t resident;
    std::uint64_t data;
  } cases[] = {
      // Half of the budget, less what the run holds beside the file, itself
      // at most half of that half.
      {1024 * kMiB,
       {10 * kMiB, 20 * kMiB},
       448 * kMiB,
       1034 * kMiB,
       1044 * kMiB},
      {100 * kMiB, {0, 0}, 25 * kMiB, 100 * kMiB, 100 * kMiB},
      {0, {5, 6}, 0, 5, 6},
      {kMax, {1, 1}, kMax / 2 - 64 * kMiB, kMax, kMax},
      {std::nullopt,
       {1, 1},
       std::numeric_limits<std::size_t>::max(),
       kMax,
       kMax},
  };
  for (const auto& c : cases) {
    const RunLimits limits = LimitsOf(c.budget, c.now);
    EXPECT_EQ(limits.data_file_bytes, c.file) << c.budget.value_or(0);
    EXPECT_EQ(limits.most_resident, c.resident) << c.budget.value_or(0);
    EXPECT_EQ(limits.most_data, c.data) << c.budget.value_or(0);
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
    // Plain function pointers, so the lambdas below must capture nothing; kBound can still be used
    // in them because it is a constant expression.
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
    // Removes the link itself, not its target. Were the link still there, the next case's ofstream
    // would write through it into /dev/zero and create no regular file.
    fs::remove(dir / "Data.txt");
    c.prepare(dir / "Data.txt");
    // A process of its own for each case keeps the changed folder and the redirected streams out
    // of the test process, and gives each case its own peak memory.
    const pid_t child = fork();
    if (child == 0) {
      // The child's peak counts the pages it shares with this process from
      // the fork on, which are not its reading's: under the sanitizers,
      // freed memory held back for their checks made them 4 MB more than the
      // margin below once other tests had run.
      const std::uint64_t start = ResidentBytes().value_or(0);
      // The temporary ofstream is destroyed at the end of this condition, which puts the number on
      // disk before the run starts; _exit would not flush it.
      if (!(std::ofstream(dir / "start") << start) || chdir(dir.c_str()) != 0 ||
          !freopen((dir / "stderr").c_str(), "w", stderr) ||
          !freopen((dir / "stdout").c_str(), "w", stdout)) {
        // A status other than the expected 101, so a failed setup cannot pass for a run that
        // stopped at its bound. _exit also keeps the child from going on with the parent's
        // remaining tests.
        _exit(125);
      }
      _exit(runner::Run(RunLimits{kBound}));
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the resource usage of this one child, so the peak of one case does not carry
    // over into the next.
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    // A child killed by a signal, as the kernel does when memory runs out, fails here; it has no
    // exit status to compare.
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 101) << c.name;
    std::stringstream err;
    err << std::ifstream(dir / "stderr").rdbuf();
    EXPECT_NE(err.str().find(":\nMemory ran out while reading the data file\n"),
              std::string::npos)
        << c.name << ": " << err.str();
    std::uint64_t start = 0;
    ASSERT_TRUE(std::ifstream(dir / "start") >> start) << c.name;
    // ru_maxrss is in KiB; what the run adds beside the file, a few MiB.
    const auto peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    // The inner min makes the growth zero when the peak is below the start, where the unsigned
    // difference would wrap to a huge value. The growth allowed is 48 + 24 = 72 MiB: a start of 30
    // MiB and a peak of 85 MiB give 55 and pass.
    EXPECT_LT(peak - std::min(peak, start), kBound + (std::uint64_t{24} << 20))
        << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace runner
