#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "picture/test_support.h"

namespace loopcheck_test {

// Where standard output goes. kSlowNonBlockingPipe: a pipe whose writing
// end the parent made non-blocking (on the description it shares with the
// child), read only once it is full and then a little at a time.
enum class Stdout { kFile, kClosedPipe, kDevFull, kSlowNonBlockingPipe };

struct Outcome {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;  // standard output when it went to a file or was read
  std::string err;
};

// The closing lines of a complete run, before its timing line.
inline constexpr char kClosing[] =
    "Graph saved to graph.png\nTest\nTTTJob done...\n";

// The unit of a well-formed "Algorithm took" line (with its line feed), or
// nothing when the line is not one.
std::string_view TimingUnit(std::string_view line);

// Checks standard output up to the timing line, then the form of that line,
// whose figure differs from run to run.
void ExpectOutput(const std::string& out, const std::string& before_timing);

std::string ReadFile(const std::filesystem::path& path);

// Where Debian's DejaVu packages put their faces.
inline constexpr char kDejaVu[] = "/usr/share/fonts/truetype/dejavu";

// The bytes of the DejaVu face `file`; a test that needs a face that is
// not installed fails, naming the packages that hold the faces.
std::string ReadDejaVu(const std::string& file);

// Whether the program runs under an emulator, where resource limits and the
// loader's variables (LD_PRELOAD, LD_DEBUG) reach the emulator, not the
// program.
bool Emulated();

// A folder of its own per test, with a font configuration that holds only
// the faces a test puts into its font folder (by default copies of two known
// DejaVu faces), so no result depends on the machine's fonts.
class LoopcheckRun : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void WriteData(const std::string& text);
  // Empties the font folder.
  void ClearFonts();
  void AddFont(const std::string& name, const std::string& bytes);
  // Runs the binary in the work folder; `as_nobody` drops root's rights
  // first, where the test runs as root, and then runs a copy of the binary
  // in a folder that any user may enter.
  Outcome Run(Stdout mode = Stdout::kFile, bool as_nobody = false);
  // Starts a run as Run does with standard output to a file, and returns at
  // once with the child's process id, for Finish to wait for.
  pid_t Start();
  Outcome Finish(pid_t child);
  // Limits the address space of the runs that follow to `bytes`.
  void LimitAddressSpace(std::uint64_t bytes) { address_space_ = bytes; }
  // Limits the size of the files that the runs that follow write to.
  void LimitFileSize(std::uint64_t bytes) { file_size_ = bytes; }
  // Sets `name` to `value` in the environment of the runs that follow.
  void SetEnv(const std::string& name, const std::string& value) {
    env_.emplace_back(name, value);
  }
  void ClearEnv() { env_.clear(); }
  bool HasPicture() const;
  // graph.png decoded, or nothing when it is missing or not a whole PNG.
  std::optional<picture::testing::Image> ReadPicture() const;

  std::filesystem::path root_;
  std::filesystem::path work_;
  std::filesystem::path fonts_;
  std::optional<std::uint64_t> address_space_;
  std::optional<std::uint64_t> file_size_;
  std::vector<std::pair<std::string, std::string>> env_;

 private:
  // Sets the child up in the work folder and runs `binary` in it.
  [[noreturn]] void RunChild(Stdout mode, int pipe_end, bool as_nobody,
                             const std::string& binary);
  // The binary as a user other than root may start it: a copy in a folder
  // of its own, since the build's folder may be root's alone (a clone
  // under /root or a mktemp -d folder).
  std::string BinaryForNobody();

  std::filesystem::path shared_;  // the copy's folder, once made
};

}  // namespace loopcheck_test
