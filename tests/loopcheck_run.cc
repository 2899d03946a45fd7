/*
 * Runs the loopcheck binary as a child process in a temporary folder and collects its exit status
 * and output for tests to judge. SetUp builds the folder tree and a font configuration, and the
 * helpers then change data, fonts, limits and environment in the fixture's members. Those take
 * effect only at the next fork, when RunChild applies them in the child and replaces it with the
 * program. Run forks, drains the pipe if there is one, then waits; Start and Finish split the same
 * work in two. Both ways write the same stdout and stderr files under root_, so runs of one
 * fixture must not overlap.
 */
#include "loopcheck_run.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "loopcheck_launcher.h"

namespace loopcheck_test {

namespace fs = std::filesystem;

// Peels the line from the front: head, whole digits, optional fraction, then unit with ".\n".
// "Algorithm took 12.5ms.\n" gives "ms"; "12.50ms" and "12.ms" are refused. The result views a
// string literal, so it outlives `line`.
std::string_view TimingUnit(std::string_view line) {
  constexpr std::string_view kHead = "Algorithm took ";
  if (line.substr(0, kHead.size()) != kHead) return {};
  line.remove_prefix(kHead.size());
  std::size_t at = 0;
  // The cast matters because isdigit is undefined for negative char values, which UTF-8 bytes can
  // be.
  while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
    ++at;
  if (at == 0) return {};
  if (at < line.size() && line[at] == '.') {
    const std::size_t fraction = ++at;
    while (at < line.size() &&
           std::isdigit(static_cast<unsigned char>(line[at])))
      ++at;
    // An exact figure carries no trailing zero and no empty fraction.
    if (at == fraction || line[at - 1] == '0') return {};
  }
  line.remove_prefix(at);
  for (const std::string_view unit : {"s", "ms", "\xC2\xB5s", "ns"}) {
    // The exact length keeps out text after the line feed: for "ms" precisely four bytes must
    // remain.
    if (line.size() == unit.size() + 2 && line.substr(0, unit.size()) == unit &&
        line.substr(unit.size()) == ".\n") {
      return unit;
    }
  }
  return {};
}

void ExpectOutput(const std::string& out, const std::string& before_timing) {
  // Stops here on short output, since substr below throws when its start lies past the end.
  ASSERT_GE(out.size(), before_timing.size()) << out;
  EXPECT_EQ(out.substr(0, before_timing.size()), before_timing);
  const std::string timing = out.substr(before_timing.size());
  EXPECT_FALSE(TimingUnit(timing).empty()) << timing;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReadDejaVu(const std::string& file) {
  const fs::path path = fs::path(kDejaVu) / file;
  if (!fs::exists(path)) {
    // ASSERT macros need a void function, so this records the failure and the caller goes on with
    // empty bytes.
    ADD_FAILURE() << path
                  << " is missing: install fonts-dejavu-core and "
                     "fonts-dejavu-extra";
    return {};
  }
  return ReadFile(path);
}

bool Emulated() { return kLauncher[0] != nullptr; }

void LoopcheckRun::SetUp() {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/loopcheck-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root_ = pattern;
  work_ = root_ / "work";
  fonts_ = root_ / "fonts";
  fs::create_directories(work_);
  fs::create_directories(fonts_);
  for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
    const fs::path from = fs::path(kDejaVu) / face;
    ASSERT_TRUE(fs::exists(from))
        << from << " is missing: install fonts-dejavu-core and "
        << "fonts-dejavu-extra";
    fs::copy_file(from, fonts_ / face);
  }
  std::ofstream(root_ / "fonts.conf")
      << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << fonts_.string()
      << "</dir>\n<cachedir>" << (root_ / "cache").string()
      << "</cachedir>\n</fontconfig>\n";
}

void LoopcheckRun::TearDown() {
  fs::remove_all(root_);
  if (!shared_.empty()) fs::remove_all(shared_);
}

std::string LoopcheckRun::BinaryForNobody() {
  if (shared_.empty()) {
    char pattern[] = "/tmp/loopcheck-bin-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    shared_ = pattern;
    // mkdtemp gives mode 0700; this makes it 0711, so other users can reach the copy by name but
    // not list the folder.
    fs::permissions(shared_, fs::perms::owner_all | fs::perms::group_exec |
                                 fs::perms::others_exec);
    fs::copy_file(LOOPCHECK_BINARY, shared_ / "loopcheck");
  }
  return (shared_ / "loopcheck").string();
}

void LoopcheckRun::WriteData(const std::string& text) {
  std::ofstream(work_ / "Data.txt", std::ios::binary) << text;
}

void LoopcheckRun::ClearFonts() {
  for (const auto& entry : fs::directory_iterator(fonts_)) fs::remove(entry);
}

void LoopcheckRun::AddFont(const std::string& name, const std::string& bytes) {
  std::ofstream(fonts_ / name, std::ios::binary) << bytes;
}

namespace {

// No value leaves the inherited limit alone. Soft and hard limits are set together, and only in
// the child, so the test process keeps its own.
bool SetLimit(int resource, const std::optional<std::uint64_t>& bytes) {
  if (!bytes) return true;
  const rlimit limit{*bytes, *bytes};
  return setrlimit(resource, &limit) == 0;
}

// Reads the pipe until its writing end is closed. Reads nothing until the
// pipe is full (or closed), so that the writer surely meets a full pipe,
// then drains it a page at a time with a pause after each read, more slowly
// than the writer fills it.
std::string DrainSlowly(int fd) {
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  EXPECT_GT(capacity, 0);
  // Bounded, so that a writer that hangs fails the test instead of hanging
  // it.
  for (int waited_ms = 0; waited_ms < 20'000; ++waited_ms) {
    int queued = 0;
    EXPECT_EQ(ioctl(fd, FIONREAD, &queued), 0);
    // A pipe can refuse a write before its byte count reaches capacity, so less than PIPE_BUF of
    // room counts as full: with 65536 and 4096, anything above 61440.
    if (queued > capacity - PIPE_BUF) break;
    pollfd closed{fd, 0, 0};
    // With no events requested, poll reports only hang-up or error; its 1 ms timeout also paces
    // the loop, about 20 seconds in all.
    if (poll(&closed, 1, 1) > 0 && (closed.revents & POLLHUP) != 0) break;
  }
  std::string out;
  char page[4096];
  for (;;) {
    const ssize_t got = read(fd, page, sizeof page);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(page, static_cast<std::size_t>(got));
    usleep(200);
  }
  return out;
}

}  // namespace

// Runs after fork, so failures leave through _exit, which skips the exit handlers and stdio
// buffers inherited from the test. The codes show up as Outcome::status: 127 for open or exec, 126
// for dropping rights, 125 for the work folder, 124 for limits.
void LoopcheckRun::RunChild(Stdout mode, int pipe_end, bool as_nobody,
                            const std::string& binary) {
  int out = pipe_end;
  if (mode == Stdout::kFile) {
    out = open((root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (mode == Stdout::kDevFull) {
    out = open("/dev/full", O_WRONLY);
  }
  const int err =
      open((root_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int in = open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // The group goes first: once the user is no longer root, setgid would be refused.
  if (as_nobody && geteuid() == 0 &&
      (setgid(65534) != 0 || setuid(65534) != 0)) {
    _exit(126);
  }
  if (chdir(work_.c_str()) != 0) _exit(125);
  // The child starts with the default actions for a closed pipe and a file
  // grown past its limit, as a shell would give it.
  signal(SIGPIPE, SIG_DFL);
  // Exec resets caught signals but keeps ignored ones ignored, so an ignored signal in the test
  // process would otherwise reach the program.
  signal(SIGXFSZ, SIG_DFL);
  setenv("FONTCONFIG_FILE", (root_ / "fonts.conf").c_str(), 1);
  // Applied in order with overwriting, so the last value of a repeated name wins, and a test can
  // replace FONTCONFIG_FILE too.
  for (const auto& [name, value] : env_) setenv(name.c_str(), value.c_str(), 1);
  if (!SetLimit(RLIMIT_AS, address_space_) ||
      !SetLimit(RLIMIT_FSIZE, file_size_)) {
    _exit(124);
  }
  // The program is named as a shell would name it; an emulator is named so
  // and takes the binary's path among its arguments instead.
  std::vector<const char*> argv(std::begin(kLauncher), std::end(kLauncher));
  // The last element of kLauncher is a slot to fill. A launcher {"emu", nullptr} becomes {"emu",
  // binary, nullptr}; {nullptr} alone becomes {"loopcheck", nullptr}.
  argv.back() = Emulated() ? binary.c_str() : "loopcheck";
  argv.push_back(nullptr);
  execvp(Emulated() ? argv.front() : binary.c_str(),
         const_cast<char* const*>(argv.data()));
  _exit(127);
}

Outcome LoopcheckRun::Run(Stdout mode, bool as_nobody) {
  int pipe_ends[2] = {-1, -1};
  if (mode == Stdout::kClosedPipe || mode == Stdout::kSlowNonBlockingPipe) {
    EXPECT_EQ(pipe(pipe_ends), 0);
  }
  if (mode == Stdout::kClosedPipe) {
    // Closed before the fork, so no process holds a reading end and the child's first write
    // already meets a broken pipe.
    close(pipe_ends[0]);
    pipe_ends[0] = -1;
  }
  if (mode == Stdout::kSlowNonBlockingPipe) {
    EXPECT_EQ(fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK), 0);
  }
  // Chosen before the fork so that shared_ is set in the parent, where TearDown needs it to remove
  // the copy.
  const std::string binary =
      as_nobody && geteuid() == 0 ? BinaryForNobody() : LOOPCHECK_BINARY;
  const pid_t child = fork();
  if (child == 0) {
    if (pipe_ends[0] >= 0) close(pipe_ends[0]);
    RunChild(mode, pipe_ends[1], as_nobody, binary);
  }
  // The parent's writing end must go, or DrainSlowly would wait for an end of file that cannot
  // come.
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  Outcome outcome;
  if (pipe_ends[0] >= 0) {
    // Draining comes before waitpid: a child still waiting for room in a full pipe could not exit.
    outcome.out = DrainSlowly(pipe_ends[0]);
    close(pipe_ends[0]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // With kClosedPipe and kDevFull nothing can be read back, so out stays empty.
  if (mode == Stdout::kFile) outcome.out = ReadFile(root_ / "stdout");
  outcome.err = ReadFile(root_ / "stderr");
  return outcome;
}

pid_t LoopcheckRun::Start() {
  const pid_t child = fork();
  if (child == 0) RunChild(Stdout::kFile, -1, false, LOOPCHECK_BINARY);
  return child;
}

// Takes a process id from Start that has not been waited for yet; the files are read only after
// the child has ended, when they are complete.
Outcome LoopcheckRun::Finish(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  Outcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = ReadFile(root_ / "stdout");
  outcome.err = ReadFile(root_ / "stderr");
  return outcome;
}

bool LoopcheckRun::HasPicture() const {
  // symlink_status does not follow links, so a dangling link named graph.png still counts as
  // present.
  return fs::exists(fs::symlink_status(work_ / "graph.png"));
}

std::optional<picture::testing::Image> LoopcheckRun::ReadPicture() const {
  return picture::testing::ReadPng((work_ / "graph.png").string());
}

}  // namespace loopcheck_test
