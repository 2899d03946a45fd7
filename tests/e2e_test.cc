// Runs the built loopcheck in temporary folders and checks what it prints,
// its exit status and whether it leaves a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "loopcheck_run.h"

namespace loopcheck_test {
namespace {

namespace fs = std::filesystem;

// Each stretch of three or more path elements is tested with its first element repeated at the
// end. The five-element path gives 3 + 2 + 1 = 6 entries, ordered by start and then by length. 2 3
// 1 4 2 fails because node 1 lists only 2 and 3 as neighbours, so the step from 1 to 4 is missing.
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

// The bundled example gives its printed log and its picture's pixels on
// every build; the PNG's bytes may differ, since deflate is free to pick
// other matches for the same rows.
TEST_F(LoopcheckRun, ExampleGivesItsLogAndPicture) {
  const fs::path examples = fs::path(LOOPCHECK_SOURCE_DIR) / "examples";
  WriteData(ReadFile(examples / "Data.txt"));
  const Outcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The log without its timing line, whose figure differs from run to run.
  const std::string log = ReadFile(examples / "stdout.txt");
  ASSERT_FALSE(log.empty());
  ExpectOutput(run.out, log);
  const auto picture = ReadPicture();
  const auto reference = picture::testing::ReadPng(examples / "graph.png");
  ASSERT_TRUE(picture.has_value() && reference.has_value());
  ASSERT_EQ(picture->width, reference->width);
  ASSERT_EQ(picture->height, reference->height);
  // The sizes must be known to match by now: this form of std::mismatch takes no end for the
  // second range and would read past a shorter reference.
  const auto [got, want] = std::mismatch(
      picture->rgb.begin(), picture->rgb.end(), reference->rgb.begin());
  EXPECT_TRUE(got == picture->rgb.end())
      << "first other pixel at byte " << (got - picture->rgb.begin());
}

TEST_F(LoopcheckRun, NoDataFileIsANormalRun) {
  const Outcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectOutput(run.out,
               std::string("Starting...\nList of loops:\n\n") + kClosing);
  EXPECT_TRUE(HasPicture());
}

// Highway's library calibrates a benchmark timer while it loads, through a
// call that the program defines itself to spare every run that start: the
// loader must bind the library's call to the program's.
TEST_F(LoopcheckRun, HighwaysLoadTimeCalibrationIsTheProgramsOwn) {
  if (Emulated()) {
    GTEST_SKIP() << "LD_DEBUG would trace the emulator's loader, not the "
                    "program's";
  }
  // Makes the dynamic loader report each symbol it binds on standard error, so here run.err is
  // expected to hold text even though the run succeeds.
  SetEnv("LD_DEBUG", "bindings");
  const Outcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  // The mangled name of hwy::platform::TimerResolution(), inside the quotes the loader prints
  // around a symbol.
  const std::string symbol = "`_ZN3hwy8platform15TimerResolutionEv'";
  const std::size_t at = run.err.find(symbol);
  ASSERT_NE(at, std::string::npos) << "no binding of " << symbol;
  // With no newline before the match, rfind gives npos, and adding 1 wraps to 0, which is still
  // the start of the line.
  const std::size_t line = run.err.rfind('\n', at) + 1;
  const std::string binding = run.err.substr(line, at - line);
  EXPECT_NE(binding.find("libhwy.so"), std::string::npos) << binding;
  // The program is named as it was started.
  EXPECT_NE(binding.find(" to loopcheck "), std::string::npos) << binding;
}

// Unlike a missing file, a folder can be opened for reading on Linux; it is the read that fails.
TEST_F(LoopcheckRun, DataFileThatIsAFolderIsANormalRun) {
  fs::create_directory(work_ / "Data.txt");
  const Outcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectOutput(run.out,
               std::string("Starting...\nList of loops:\n\n") + kClosing);
}

TEST_F(LoopcheckRun, MalformedNumbersStopBeforeTheSearch) {
  // Columns count from 1. An invalid digit is reported where it stands, an empty number where it
  // should begin, and an overflow at the digit that causes it: in the third row the digits fill
  // columns 3 to 22, the first nineteen still fit in 64 bits, and the twentieth does not.
  const std::pair<std::string, std::string> cases[] = {
      {"1:2\n2:1\n1,2, 1\n", "at line 3, column 5 (\" 1\"): invalid digit"},
      {"1:2,,3\n", "at line 1, column 5 (\"\"): empty number"},
      {"1,2\n3,99999999999999999999\n",
       "at line 2, column 22 (\"99999999999999999999\"): value too large"},
      {"1:2\r\n2:1\r\n", "at line 1, column 4 (\"2\\r\"): invalid digit"},
  };
  for (const auto& [data, where_in_file] : cases) {
    WriteData(data);
    const Outcome run = Run();
    EXPECT_EQ(run.status, 101) << data;
    EXPECT_EQ(run.out, "Starting...\n") << data;
    const std::string where = "\nloopcheck stopped at src/main/run.cc:";
    const std::string message =
        ":\nMalformed number in the data file " + where_in_file + "\n";
    // Keeps the unsigned subtraction below from wrapping, and being strict leaves at least one
    // character for the line number.
    ASSERT_GT(run.err.size(), where.size() + message.size()) << run.err;
    EXPECT_EQ(run.err.substr(0, where.size()), where);
    EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message);
    // What remains between the two fixed parts is the source line number. Only its being digits is
    // checked, so edits to run.cc don't upset the test.
    const std::string line = run.err.substr(
        where.size(), run.err.size() - where.size() - message.size());
    EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
    EXPECT_FALSE(HasPicture()) << data;
  }
}

TEST_F(LoopcheckRun, FailedPrintingStopsWithTheSystemError) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process;
  // /dev/full fails each write with ENOSPC.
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

// Reading 100,000 node lines is the slow part, while a path of two elements is too short to hold
// any stretch to test. A timer that also covered the reading would be expected to show a larger
// unit.
TEST_F(LoopcheckRun, TimingCoversTheSearchOnly) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += std::to_string(i) + ":1,2,3\n";
  WriteData(data + "1,2\n");
  const Outcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  // Starting two from the end skips the output's final newline, so the newline found is the one
  // before the last line.
  const std::size_t last = run.out.rfind('\n', run.out.size() - 2);
  ASSERT_NE(last, std::string::npos);
  const std::string_view unit = TimingUnit(run.out.substr(last + 1));
  EXPECT_TRUE(unit == "ns" || unit == "\xC2\xB5s") << run.out.substr(last + 1);
}

TEST(LoopcheckBinary, HoldsNoPathOfTheBuildMachine) {
#ifdef LOOPCHECK_SANITIZED
  GTEST_SKIP() << "sanitizer metadata names each source by its build path";
#endif
  const std::string binary = ReadFile(LOOPCHECK_BINARY);
  // An empty string would pass both searches below without proving anything.
  ASSERT_FALSE(binary.empty());
  EXPECT_EQ(binary.find(LOOPCHECK_SOURCE_DIR), std::string::npos);
  EXPECT_EQ(binary.find(LOOPCHECK_BUILD_DIR), std::string::npos);
}

}  // namespace
}  // namespace loopcheck_test
