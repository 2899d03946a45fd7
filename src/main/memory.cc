#include "main/memory.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "support/file_descriptor.h"

namespace runner {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kPage = 4096;
// The heap's first growth, and every later one at least.
constexpr int kGrowth = 16 << 20;
// Blocks up to this size come from the heap.
constexpr int kLargestFromHeap = 64 << 20;
// What the run holds beside the data file's bytes while it reads them: its
// code, the libraries, the heap's first growth. Left out of the file's
// share, so that the whole process, not only the file, stays within half
// of the budget (a link to /dev/zero, bounded by the half alone, peaked
// 1.3 MB above it).
constexpr std::uint64_t kBesideTheData = std::uint64_t{64} << 20;

// A file's path built in place: the budget is read where no allocation
// may be had.
class PathText {
 public:
  // False, and the text unchanged, when it would not fit.
  bool Append(std::string_view part) {
    if (part.empty()) return true;
    if (part.size() >= text_.size() - size_) return false;
    std::memcpy(text_.data() + size_, part.data(), part.size());
    size_ += part.size();
    text_[size_] = '\0';
    return true;
  }
  void Cut(std::size_t size) {
    size_ = size;
    text_[size_] = '\0';
  }
  [[nodiscard]] const char* c_str() const { return text_.data(); }
  [[nodiscard]] std::string_view view() const { return {text_.data(), size_}; }

 private:
  std::array<char, PATH_MAX> text_{};
  std::size_t size_ = 0;
};

// The file `root` + `path`, or nothing when the path does not fit.
std::optional<PathText> PathUnder(std::string_view root,
                                  std::string_view path) {
  PathText text;
  if (!text.Append(root) || !text.Append(path)) return std::nullopt;
  return text;
}

// Up to `text.size()` bytes from the start of the file, or nothing when it
// cannot be read.
std::optional<std::string_view> ReadStart(const char* path,
                                          std::span<char> text) {
  const support::FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t part = read(fd.get(), text.data() + got, text.size() - got);
    if (part < 0) return std::nullopt;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return std::string_view(text.data(), got);
}

// Calls `on_line` with each line of the file, without its line feed, until
// it returns true; a line longer than the buffer is passed over. False when
// the file cannot be opened.
template <typename OnLine>
bool ForEachLine(const char* path, OnLine&& on_line) {
  const support::FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  std::array<char, 4096> buffer{};
  std::size_t held = 0;
  bool overlong = false;
  for (;;) {
    const ssize_t part =
        read(fd.get(), buffer.data() + held, buffer.size() - held);
    if (part <= 0) {
      if (held > 0 && !overlong) on_line(std::string_view(buffer.data(), held));
      return true;
    }
    held += static_cast<std::size_t>(part);
    std::size_t start = 0;
    for (std::size_t end = 0; end < held; ++end) {
      if (buffer[end] != '\n') continue;
      if (!overlong &&
          on_line(std::string_view(buffer.data() + start, end - start))) {
        return true;
      }
      overlong = false;
      start = end + 1;
    }
    if (start == 0 && held == buffer.size()) {
      overlong = true;
      held = 0;
    } else {
      std::memmove(buffer.data(), buffer.data() + start, held - start);
      held -= start;
    }
  }
}

// A whole decimal number, blanks around it allowed.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The number a control file holds; nothing for "max", no file or no number.
std::optional<std::uint64_t> ReadCount(const PathText& dir,
                                       std::string_view name) {
  PathText path = dir;
  if (!path.Append("/") || !path.Append(name)) return std::nullopt;
  std::array<char, 64> text{};
  const auto read = ReadStart(path.c_str(), text);
  return read ? ParseCount(*read) : std::nullopt;
}

// The value of the line `key` of a memory.stat file, else 0.
std::uint64_t ReadStat(const PathText& dir, std::string_view key) {
  PathText path = dir;
  if (!path.Append("/memory.stat")) return 0;
  std::uint64_t value = 0;
  ForEachLine(path.c_str(), [&](std::string_view line) {
    if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
        line[key.size()] != ' ') {
      return false;
    }
    value = ParseCount(line.substr(key.size() + 1)).value_or(0);
    return true;
  });
  return value;
}

std::optional<std::uint64_t> Smaller(std::optional<std::uint64_t> a,
                                     std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::uint64_t Headroom(std::uint64_t limit, std::uint64_t used) {
  return limit > used ? limit - used : 0;
}

// The names of one cgroup version's files.
struct GroupFiles {
  std::string_view limits[2];
  std::string_view usage;
  // The page cache of files not used lately, which the kernel takes back
  // before it kills: a group's usage counts the files its processes read or
  // wrote (this session's group: 233 MB used by a process of 2 MB), and a
  // run that counted them would stop for memory it can have.
  std::string_view idle_cache;
};

constexpr GroupFiles kVersion2{
    {"memory.max", "memory.high"}, "memory.current", "inactive_file"};
constexpr GroupFiles kVersion1{{"memory.limit_in_bytes", {}},
                               "memory.usage_in_bytes",
                               "total_inactive_file"};

// The smallest headroom of the group `dir` and of its ancestors up to the
// mount point, which ends `mount` bytes into it.
std::optional<std::uint64_t> GroupHeadroom(PathText dir, std::size_t mount,
                                           const GroupFiles& files) {
  std::optional<std::uint64_t> least;
  for (;;) {
    std::optional<std::uint64_t> limit;
    for (const std::string_view name : files.limits) {
      if (!name.empty()) limit = Smaller(limit, ReadCount(dir, name));
    }
    if (limit) {
      const std::uint64_t used = ReadCount(dir, files.usage).value_or(0);
      const std::uint64_t idle =
          std::min(used, ReadStat(dir, files.idle_cache));
      least = Smaller(least, Headroom(*limit, used - idle));
    }
    const std::size_t slash = dir.view().rfind('/');
    if (dir.view().size() <= mount || slash == std::string_view::npos ||
        slash < mount) {
      return least;
    }
    dir.Cut(slash);
  }
}

// The field `index` (from 0) of a line of blank-separated fields.
std::string_view Field(std::string_view line, int index) {
  for (int i = 0; i < index; ++i) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return {};
    line.remove_prefix(blank + 1);
  }
  return line.substr(0, line.find(' '));
}

bool HasItem(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Appends a mountinfo path, whose blanks and other bytes stand as octal
// escapes ("\040").
bool AppendUnescaped(PathText& out, std::string_view escaped) {
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c == '\\' && escaped.size() - i > 3) {
      c = static_cast<char>(((escaped[i + 1] - '0') << 6) |
                            ((escaped[i + 2] - '0') << 3) |
                            (escaped[i + 3] - '0'));
      i += 3;
    }
    if (!out.Append({&c, 1})) return false;
  }
  return true;
}

// One version's cgroup: its path from /proc/self/cgroup, found by `line`.
template <typename IsOurs>
std::optional<PathText> GroupPath(std::string_view root, IsOurs&& is_ours) {
  const auto file = PathUnder(root, "/proc/self/cgroup");
  if (!file) return std::nullopt;
  std::optional<PathText> found;
  ForEachLine(file->c_str(), [&](std::string_view line) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos ||
        !is_ours(line.substr(0, first),
                 line.substr(first + 1, second - first - 1))) {
      return false;
    }
    found.emplace();
    if (!found->Append(line.substr(second + 1))) found.reset();
    return true;
  });
  return found;
}

// The group's folder: `root`, the hierarchy's mount point, and the group's
// path below the mount's own root. Gives the folder and where the mount
// point ends in it.
template <typename IsMount>
std::optional<std::pair<PathText, std::size_t>> GroupFolder(
    std::string_view root, const PathText& group, IsMount&& is_mount) {
  const auto file = PathUnder(root, "/proc/self/mountinfo");
  if (!file) return std::nullopt;
  std::optional<std::pair<PathText, std::size_t>> found;
  ForEachLine(file->c_str(), [&](std::string_view line) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) return false;
    const std::string_view after = line.substr(dash + 3);
    if (!is_mount(Field(after, 0), Field(after, 2))) return false;
    PathText mount_root;
    std::string_view below = group.view();
    if (AppendUnescaped(mount_root, Field(line, 3)) &&
        mount_root.view() != "/" &&
        below.substr(0, mount_root.view().size()) == mount_root.view()) {
      below.remove_prefix(mount_root.view().size());
    }
    PathText dir;
    if (!dir.Append(root) || !AppendUnescaped(dir, Field(line, 4))) {
      return true;
    }
    while (dir.view().size() > 1 && dir.view().back() == '/') {
      dir.Cut(dir.view().size() - 1);
    }
    const std::size_t mount = dir.view().size();
    while (!below.empty() && below.back() == '/') below.remove_suffix(1);
    if (!below.empty() && below.front() != '/' && !dir.Append("/")) return true;
    if (dir.Append(below)) found.emplace(dir, mount);
    return true;
  });
  return found;
}

std::optional<std::uint64_t> Version2Headroom(std::string_view root) {
  const auto group =
      GroupPath(root, [](std::string_view id, std::string_view controllers) {
        return id == "0" && controllers.empty();
      });
  if (!group) return std::nullopt;
  const auto folder =
      GroupFolder(root, *group, [](std::string_view type, std::string_view) {
        return type == "cgroup2";
      });
  if (!folder) return std::nullopt;
  return GroupHeadroom(folder->first, folder->second, kVersion2);
}

std::optional<std::uint64_t> Version1Headroom(std::string_view root) {
  const auto group =
      GroupPath(root, [](std::string_view, std::string_view controllers) {
        return HasItem(controllers, "memory");
      });
  if (!group) return std::nullopt;
  const auto folder = GroupFolder(
      root, *group, [](std::string_view type, std::string_view options) {
        return type == "cgroup" && HasItem(options, "memory");
      });
  if (!folder) return std::nullopt;
  return GroupHeadroom(folder->first, folder->second, kVersion1);
}

// The pages of /proc/self/statm's field `index`: 0 the whole mapped size,
// 1 the resident pages, 5 data and stack.
std::optional<std::uint64_t> StatmBytes(std::string_view root, int index) {
  const auto file = PathUnder(root, "/proc/self/statm");
  if (!file) return std::nullopt;
  std::array<char, 256> text{};
  const auto read = ReadStart(file->c_str(), text);
  if (!read) return std::nullopt;
  const auto pages = ParseCount(Field(*read, index));
  if (!pages) return std::nullopt;
  return *pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// What a process limit leaves: its soft value less what the process maps
// already, which counts against it.
std::optional<std::uint64_t> LimitHeadroom(std::string_view root, int resource,
                                           int statm_field) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return Headroom(limit.rlim_cur, StatmBytes(root, statm_field).value_or(0));
}

// The memory available now, from meminfo (whose first lines hold it), else
// from sysinfo; nothing when the system tells neither.
std::optional<std::uint64_t> AvailableNow(std::string_view root) {
  std::array<char, 4096> text{};
  if (const auto file = PathUnder(root, "/proc/meminfo")) {
    if (const auto read = ReadStart(file->c_str(), text)) {
      if (const auto bytes = MemAvailable(*read)) return bytes;
    }
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return std::nullopt;
  return (std::uint64_t{info.freeram} + info.bufferram) * info.mem_unit;
}

}  // namespace

std::optional<std::uint64_t> MemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  const std::size_t at = meminfo.find(kKey);
  if (at == std::string_view::npos || (at > 0 && meminfo[at - 1] != '\n')) {
    return std::nullopt;
  }
  meminfo.remove_prefix(at + kKey.size());
  while (!meminfo.empty() && meminfo.front() == ' ') meminfo.remove_prefix(1);
  std::uint64_t kib = 0;
  const auto [end, error] =
      std::from_chars(meminfo.data(), meminfo.data() + meminfo.size(), kib);
  const std::string_view unit(
      end, static_cast<std::size_t>(meminfo.data() + meminfo.size() - end));
  if (error != std::errc() || unit.substr(0, 3) != " kB" ||
      kib > std::numeric_limits<std::uint64_t>::max() / 1024) {
    return std::nullopt;
  }
  return kib * 1024;
}

std::optional<std::uint64_t> MemoryBudget(std::string_view root) {
  std::optional<std::uint64_t> least = AvailableNow(root);
  least = Smaller(least, Version2Headroom(root));
  least = Smaller(least, Version1Headroom(root));
  least = Smaller(least, LimitHeadroom(root, RLIMIT_AS, 0));
  return Smaller(least, LimitHeadroom(root, RLIMIT_DATA, 5));
}

std::optional<std::uint64_t> ResidentBytes() { return StatmBytes("", 1); }

namespace {

std::uint64_t Plus(std::uint64_t now, std::uint64_t more) {
  return more > std::numeric_limits<std::uint64_t>::max() - now
             ? std::numeric_limits<std::uint64_t>::max()
             : now + more;
}

}  // namespace

RunLimits LimitsOf(std::optional<std::uint64_t> budget, const Footprint& now) {
  if (!budget) return {std::numeric_limits<std::size_t>::max()};
  const std::uint64_t half = *budget / 2;
  const std::uint64_t file = half - std::min(kBesideTheData, half / 2);
  const std::uint64_t most = std::numeric_limits<std::size_t>::max();
  return {static_cast<std::size_t>(std::min(file, most)),
          Plus(now.resident, *budget), Plus(now.data, *budget)};
}

RunLimits MachineLimits() {
  return LimitsOf(MemoryBudget(""),
                  {ResidentBytes().value_or(0), StatmBytes("", 5).value_or(0)});
}

void PrepareHeap(const RunLimits& limits) {
  // The search's loops and the report grow with what the file makes of
  // them, not with its size (complete-500-500, a 1 MB file, holds 600 MB
  // before its picture), and a cgroup kills where no allocation failed: so
  // the kernel refuses what passes the budget, and the stage it ran out in
  // stops. A limit already lower stays. Refused, the run goes on as it
  // would without it.
  rlimit data{};
  if (limits.most_data < RLIM_INFINITY && getrlimit(RLIMIT_DATA, &data) == 0 &&
      data.rlim_cur > limits.most_data && data.rlim_max >= limits.most_data) {
    data.rlim_cur = static_cast<rlim_t>(limits.most_data);
    static_cast<void>(setrlimit(RLIMIT_DATA, &data));
  }

  mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
  mallopt(M_TRIM_THRESHOLD, 2 * kLargestFromHeap);
  mallopt(M_TOP_PAD, kGrowth);
  // One block beyond what the heap holds makes it grow now; freed, it stays
  // in the heap, whose pages from the first whole huge page on are then
  // asked to be huge. Growth past it (runs beyond about 32 MB) is mapped
  // apart by the kernel and gets ordinary pages. Small runs gain too: the
  // example touches about 3 MB of heap, and a few huge pages cost less than
  // the ordinary pages' faults (200 to 600 page faults against 1 070, and
  // 6.7 against 7.1 ms of CPU time: medians of 300 alternated whole runs
  // with and without this block).
  void* block = std::malloc(kGrowth);
  if (block == nullptr) return;
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) &
                     ~(kHugePage - 1);
  std::free(block);
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kPage - 1);
  if (end > start) {
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
}

}  // namespace runner
