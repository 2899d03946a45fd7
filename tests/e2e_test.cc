// Runs the built loopcheck in temporary folders and checks what it prints,
// its exit status and whether it leaves a picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

enum class Stdout { kFile, kClosedPipe, kDevFull };

struct Outcome {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;  // standard output when it went to a file
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder of its own per test, with a font configuration that holds only
// copies of two known faces, so no result depends on the machine's fonts.
class LoopcheckRun : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/loopcheck-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directories(work_);
    fs::create_directories(root_ / "fonts");
    for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
      fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / face,
                    root_ / "fonts" / face);
    }
    std::ofstream(root_ / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>"
        << (root_ / "fonts").string() << "</dir>\n<cachedir>"
        << (root_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
  }
  void TearDown() override { fs::remove_all(root_); }

  void WriteData(const std::string& text) {
    std::ofstream(work_ / "Data.txt", std::ios::binary) << text;
  }

  Outcome Run(Stdout mode = Stdout::kFile) {
    const fs::path out_path = root_ / "stdout";
    const fs::path err_path = root_ / "stderr";
    int pipe_ends[2] = {-1, -1};
    if (mode == Stdout::kClosedPipe) {
      EXPECT_EQ(pipe(pipe_ends), 0);
      close(pipe_ends[0]);
    }
    const pid_t child = fork();
    if (child == 0) {
      int out = -1;
      if (mode == Stdout::kFile) {
        out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      } else if (mode == Stdout::kDevFull) {
        out = open("/dev/full", O_WRONLY);
      } else {
        out = pipe_ends[1];
      }
      const int err =
          open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0 || chdir(work_.c_str()) != 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      // The child starts with the default action for a closed pipe, as a
      // shell would give it.
      signal(SIGPIPE, SIG_DFL);
      setenv("FONTCONFIG_FILE", (root_ / "fonts.conf").c_str(), 1);
      execl(LOOPCHECK_BINARY, "loopcheck", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    int status = 0;
    waitpid(child, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (mode == Stdout::kFile) outcome.out = ReadFile(out_path);
    outcome.err = ReadFile(err_path);
    return outcome;
  }

  bool HasPicture() const { return fs::exists(work_ / "graph.png"); }

  fs::path root_;
  fs::path work_;
};

// Everything up to the figure, which differs from run to run.
void ExpectOutput(const std::string& out, const std::string& before_timing) {
  ASSERT_GE(out.size(), before_timing.size()) << out;
  EXPECT_EQ(out.substr(0, before_timing.size()), before_timing);
  const std::string timing = out.substr(before_timing.size());
  EXPECT_TRUE(std::regex_match(
      timing, std::regex("Algorithm took [0-9]+(\\.[0-9]*[1-9])?"
                         "(s|ms|\xC2\xB5s|ns)\\.\n")))
      << timing;
}

const char kClosing[] = "Graph saved to graph.png\nTest\nTTTJob done...\n";

TEST_F(LoopcheckRun, WorkedExample) {
  WriteData("1:2,3\n2:3\n3:1\n4:1\n1,2,3,1,4\n");
  const Outcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ExpectOutput(run.out,
               std::string("Starting...\n"
                           "Testing Path: 1 2 3 1 \nIs A Good Loop \n\n"
                           "Testing Path: 1 2 3 1 1 \n"
                           "Point was used more then 1 time\n\n"
                           "Testing Path: 1 2 3 1 4 1 \n"
                           "Point was used more then 1 time\n\n"
                           "Testing Path: 2 3 1 2 \nIs A Good Loop \n\n"
                           "Testing Path: 2 3 1 4 2 \n"
                           "path list is not a complete / viable line to make "
                           "a cicle\n\n"
                           "Testing Path: 3 1 4 3 \n"
                           "path list is not a complete / viable line to make "
                           "a cicle\n\n"
                           "List of loops:\n"
                           " \xE2\x80\xA2 Loop (1, 2, 3, 1) is a cycle\n"
                           " \xE2\x80\xA2 Loop (2, 3, 1, 2) is a cycle\n"
                           "\n") +
                   kClosing);
  EXPECT_TRUE(HasPicture());
}

TEST_F(LoopcheckRun, NoDataFileIsANormalRun) {
  const Outcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectOutput(run.out,
               std::string("Starting...\nList of loops:\n\n") + kClosing);
  EXPECT_TRUE(HasPicture());
}

TEST_F(LoopcheckRun, DataFileThatIsAFolderIsANormalRun) {
  fs::create_directory(work_ / "Data.txt");
  const Outcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectOutput(run.out,
               std::string("Starting...\nList of loops:\n\n") + kClosing);
}

TEST_F(LoopcheckRun, MalformedNumbersStopBeforeTheSearch) {
  const std::pair<std::string, std::string> cases[] = {
      {"1: 2\n1,2,1\n", "invalid digit"},
      {"1:2,,3\n", "empty number"},
      {"1,2\n3,99999999999999999999\n", "value too large"},
      {"1:2\r\n2:1\r\n", "invalid digit"},
  };
  for (const auto& [data, kind] : cases) {
    WriteData(data);
    const Outcome run = Run();
    EXPECT_EQ(run.status, 101) << data;
    EXPECT_EQ(run.out, "Starting...\n") << data;
    EXPECT_TRUE(std::regex_match(
        run.err, std::regex("\nloopcheck stopped at src/main/run\\.cc:[0-9]+:\n"
                            "Malformed number in the data file: " +
                            kind + "\n")))
        << run.err;
    EXPECT_FALSE(HasPicture()) << data;
  }
}

TEST_F(LoopcheckRun, FailedPrintingStopsWithTheSystemError) {
  const std::pair<Stdout, std::string> cases[] = {
      {Stdout::kClosedPipe, "Broken pipe"},
      {Stdout::kDevFull, "No space left on device"},
  };
  WriteData("1:2\n2:1\n1,2,1,2\n");
  for (const auto& [mode, error] : cases) {
    const Outcome run = Run(mode);
    EXPECT_EQ(run.status, 101) << error;  // not a death by signal
    EXPECT_NE(run.err.find("\nloopcheck stopped at src/main/"),
              std::string::npos)
        << run.err;
    EXPECT_NE(
        run.err.find("Printing to standard output failed: " + error + "\n"),
        std::string::npos)
        << run.err;
  }
}

TEST_F(LoopcheckRun, TimingCoversTheSearchOnly) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += std::to_string(i) + ":1,2,3\n";
  WriteData(data + "1,2\n");
  const Outcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("Algorithm took [0-9.]+(ns|\xC2\xB5s)\\.\n$")))
      << run.out.substr(run.out.size() > 80 ? run.out.size() - 80 : 0);
}

TEST(LoopcheckBinary, HoldsNoPathOfTheBuildMachine) {
  const std::string binary = ReadFile(LOOPCHECK_BINARY);
  ASSERT_FALSE(binary.empty());
  EXPECT_EQ(binary.find(LOOPCHECK_SOURCE_DIR), std::string::npos);
  EXPECT_EQ(binary.find(LOOPCHECK_BUILD_DIR), std::string::npos);
}

}  // namespace
