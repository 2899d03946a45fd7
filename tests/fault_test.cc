// Bad input and broken surroundings: each row says what the run must print,
// how it must end and what it must leave as graph.png.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "loopcheck_run.h"

#if defined(__SANITIZE_ADDRESS__)
#define LOOPCHECK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOOPCHECK_ASAN 1
#endif
#endif

namespace loopcheck_test {
namespace {

namespace fs = std::filesystem;

const std::string kExample = "1:2,3\n2:3\n3:1\n4:1\n1,2,3,1,4\n";
const std::string kExampleReport =
    "List of loops:\n"
    " \xE2\x80\xA2 Loop (1, 2, 3, 1) is a cycle\n"
    " \xE2\x80\xA2 Loop (2, 3, 1, 2) is a cycle\n\n";
const std::string kEmptyRun = "Starting...\nList of loops:\n\n";
constexpr picture::Rgb kBackground{38, 38, 36};
constexpr picture::Rgb kNodeGrey{72, 72, 68};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class Faults : public LoopcheckRun {
 protected:
  // The example's log as far as the report, from a run that went well.
  std::string ExampleLog() {
    WriteData(kExample);
    const Outcome good = Run();
    fs::remove(work_ / "graph.png");
    const std::size_t end = good.out.find(kExampleReport);
    EXPECT_NE(end, std::string::npos);
    return good.out.substr(0, end + kExampleReport.size());
  }
};

struct PictureFault {
  const char* name;
  void (*prepare)(const fs::path& work);
  std::string error;
};

TEST_F(Faults, PictureThatCannotBeWrittenStopsAfterTheReport) {
  const std::string log = ExampleLog();
  const PictureFault cases[] = {
      {"a folder",
       [](const fs::path& w) { fs::create_directory(w / "graph.png"); },
       "Is a directory"},
      {"a link to /dev/full",
       [](const fs::path& w) {
         fs::create_symlink("/dev/full", w / "graph.png");
       },
       "No space left on device"},
      {"a link into a missing folder",
       [](const fs::path& w) {
         fs::create_symlink(w / "missing" / "graph.png", w / "graph.png");
       },
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    fs::remove_all(work_ / "graph.png");
    c.prepare(work_);
    const Outcome run = Run();
    EXPECT_EQ(run.status, 101) << c.name;
    EXPECT_EQ(run.out, log) << c.name;
    EXPECT_TRUE(EndsWith(run.err,
                         ":\nFailed to draw graph: BackendError(DrawingError("
                         "ImageError(IoError(" +
                             c.error + "))))\n"))
        << c.name << ": " << run.err;
    EXPECT_EQ(run.err.rfind("\nloopcheck stopped at src/", 0), 0u) << run.err;
  }
  EXPECT_FALSE(fs::exists(work_ / "missing"));
}

// A path of 80 elements over no nodes: 377 KB of test log, several pipes'
// worth, and no picture worth mentioning.
std::string LongLogData() {
  std::string data = "1";
  for (int i = 1; i < 80; ++i) data += ",1";
  return data + "\n";
}

// A file-size limit makes the write that meets it fail with EFBIG. That
// write's failure is the stop, with its diagnostic; it must not kill the
// process by SIGXFSZ with nothing said.
TEST_F(Faults, FileSizeLimitStopsAtTheWriteThatMeetsIt) {
  constexpr std::uint64_t kLimit = 16 << 10;
  struct Case {
    const char* name;
    std::string data;
    bool stdout_cut;  // else the picture (35 KB) is
    std::string message;
  };
  const Case cases[] = {
      {"the picture", kExample, false,
       "Failed to draw graph: BackendError(DrawingError(ImageError(IoError("
       "File too large))))"},
      {"standard output to a file", LongLogData(), true,
       "Printing to standard output failed: File too large"},
  };
  for (const auto& c : cases) {
    WriteData(c.data);
    fs::remove_all(work_ / "graph.png");
    file_size_.reset();
    const Outcome full = Run();
    ASSERT_EQ(full.status, 0) << c.name << ": " << full.err;
    fs::remove_all(work_ / "graph.png");
    LimitFileSize(kLimit);
    const Outcome run = Run();
    EXPECT_EQ(run.status, 101) << c.name;  // not a death by signal
    EXPECT_EQ(run.err.rfind("\nloopcheck stopped at src/", 0), 0u) << run.err;
    EXPECT_TRUE(EndsWith(run.err, ":\n" + c.message + "\n"))
        << c.name << ": " << run.err;
    if (c.stdout_cut) {
      EXPECT_EQ(run.out, full.out.substr(0, kLimit)) << c.name;
      EXPECT_FALSE(HasPicture()) << c.name;
    } else {
      EXPECT_EQ(run.out, full.out.substr(0, full.out.find(kClosing))) << c.name;
      // Written in place, the picture holds what fitted under the limit.
      EXPECT_EQ(fs::file_size(work_ / "graph.png"), kLimit) << c.name;
    }
  }
}

// A parent may leave O_NONBLOCK set on the pipe it shares with us; a reader
// slower than the run then finds the pipe full again and again, which is no
// failure.
TEST_F(Faults, NonBlockingStdoutDrainedSlowlyGetsTheWholeRun) {
  WriteData(LongLogData());
  const Outcome file = Run();
  ASSERT_EQ(file.status, 0) << file.err;
  ASSERT_GT(file.out.size(), 256u << 10);
  const Outcome piped = Run(Stdout::kSlowNonBlockingPipe);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  ExpectOutput(piped.out, file.out.substr(0, file.out.rfind("Algorithm took")));
  EXPECT_TRUE(ReadPicture().has_value());
}

TEST_F(Faults, DataFilesThatReadAsEmpty) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& work);
    bool as_nobody;
    // A bound on the run's memory, for a row that a faulty reader would
    // otherwise read until the machine runs out.
    std::optional<std::uint64_t> address_space = std::nullopt;
  };
  const Case cases[] = {
      {"a folder",
       [](const fs::path& w) { fs::create_directory(w / "Data.txt"); }, false},
      {"a link to /dev/urandom, endless and not UTF-8 from its first bytes",
       [](const fs::path& w) {
         fs::create_symlink("/dev/urandom", w / "Data.txt");
       },
       false, std::uint64_t{512} << 20},
      {"invalid UTF-8 at its very end",
       [](const fs::path& w) {
         std::ofstream(w / "Data.txt", std::ios::binary)
             << "1:2\n2:1\n1,2,1\n\xC3";
       },
       false},
      {"unreadable for the user",
       [](const fs::path& w) {
         std::ofstream(w / "Data.txt") << "1:2\n2:1\n1,2,1\n";
         fs::permissions(w / "Data.txt", fs::perms::owner_write);
         fs::permissions(w, fs::perms::all);
         fs::permissions(w.parent_path(), fs::perms::owner_all |
                                              fs::perms::group_exec |
                                              fs::perms::others_exec);
       },
       true},
      {"100 MB of lines that are all skipped",
       [](const fs::path& w) {
         std::ofstream data(w / "Data.txt", std::ios::binary);
         const std::string line(99, 'x');
         for (int i = 0; i < 1'000'000; ++i) data << line << '\n';
       },
       false},
  };
  for (const auto& c : cases) {
#ifdef LOOPCHECK_ASAN
    // No address space limit leaves AddressSanitizer room to start.
    if (c.address_space) continue;
#endif
    fs::remove_all(work_ / "Data.txt");
    fs::remove_all(work_ / "graph.png");
    c.prepare(work_);
    address_space_ = c.address_space;
    const Outcome run = Run(Stdout::kFile, c.as_nobody);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.name;
    ExpectOutput(run.out, kEmptyRun + kClosing);
    const auto picture = ReadPicture();
    ASSERT_TRUE(picture.has_value()) << c.name;
    EXPECT_EQ(picture->height, 940u) << c.name;
  }
}

TEST_F(Faults, BigAndExtremeInputsRunThrough) {
  struct Case {
    const char* name;
    std::string data;
    std::uint32_t height;
    std::string first_entry;
    std::size_t entries;
  };
  std::string many_nodes;
  for (int i = 1; i <= 200'000; ++i) {
    many_nodes +=
        std::to_string(i) + ":" + std::to_string(i % 200'000 + 1) + "\n";
  }
  std::string no_nodes = "1";
  for (int i = 1; i < 500; ++i) no_nodes += ",1";
  const Case cases[] = {
      {"200 000 node lines and a short path", many_nodes + "1,2,3\n", 900 + 40,
       "Testing Path: 1 2 3 1 \n"
       "path list is not a complete / viable line to make a cicle\n\n",
       1},
      {"a path of 500 elements over no nodes", no_nodes + "\n", 900 + 40,
       "Testing Path: 1 1 1 1 \nThere is no node with id that is found in "
       "path\n\n",
       498u * 499u / 2},
      {"identifiers at the largest value",
       "18446744073709551615:0\n0:1\n1:18446744073709551615\n"
       "18446744073709551615,0,1,18446744073709551615\n",
       900 + 3 * 40,
       "Testing Path: 18446744073709551615 0 1 18446744073709551615 \n"
       "Is A Good Loop \n\n",
       3},
  };
  for (const auto& c : cases) {
    WriteData(c.data);
    const Outcome run = Run();
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out.rfind("Starting...\n" + c.first_entry, 0), 0u) << c.name;
    std::size_t tests = 0;
    for (std::size_t at = run.out.find("Testing Path: ");
         at != std::string::npos; at = run.out.find("Testing Path: ", at + 1)) {
      ++tests;
    }
    EXPECT_EQ(tests, c.entries) << c.name;
    EXPECT_NE(run.out.find(kClosing), std::string::npos) << c.name;
    const auto picture = ReadPicture();
    ASSERT_TRUE(picture.has_value()) << c.name;
    EXPECT_EQ(picture->height, c.height) << c.name;
  }
}

// A run that cannot get the memory it needs stops as every other stop does,
// naming the stage, instead of aborting.
TEST_F(Faults, MemoryThatRunsOutStopsTheRunNamingTheStage) {
#ifdef LOOPCHECK_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, so "
                  "no address space limit leaves it room to start";
#endif
  if (Emulated()) {
    GTEST_SKIP() << "an address space limit would bound the emulator, not "
                    "the program";
  }
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& work);
  };
  const Case cases[] = {
      // 24 MB of file, and a neighbour list whose growth needs about 200 MB
      // at once. No path, so a run that did get the memory would still end
      // at once.
      {"one node with 12 million neighbours",
       [](const fs::path& w) {
         std::string data = "1:";
         data.reserve(24'000'010);
         for (int i = 0; i < 12'000'000; ++i) data += "1,";
         std::ofstream(w / "Data.txt", std::ios::binary) << data << "1\n";
       }},
      // Endless, and valid UTF-8 all along: the reader's own buffer is what
      // runs out.
      {"a link to /dev/zero",
       [](const fs::path& w) {
         fs::create_symlink("/dev/zero", w / "Data.txt");
       }},
  };
  LimitAddressSpace(std::uint64_t{120} << 20);
  for (const auto& c : cases) {
    fs::remove_all(work_ / "Data.txt");
    c.prepare(work_);
    const Outcome run = Run();
    EXPECT_EQ(run.status, 101) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "Starting...\n") << c.name;
    EXPECT_EQ(run.err.rfind("\nloopcheck stopped at src/main/run.cc:", 0), 0u)
        << run.err;
    EXPECT_TRUE(
        EndsWith(run.err, ":\nMemory ran out while reading the data file\n"))
        << c.name << ": " << run.err;
    EXPECT_FALSE(HasPicture()) << c.name;
  }
}

// Writes a copy of a TrueType file without the named tables.
std::string DropTables(const std::string& font,
                       const std::vector<std::string>& drop) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(font[at]) << 8 |
                                      static_cast<std::uint8_t>(font[at + 1]));
  };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  struct Table {
    std::string record;  // tag and checksum
    std::uint32_t offset, length;
  };
  std::vector<Table> kept;
  const std::uint32_t count = u16(4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 12 + 16 * i;
    const std::string tag = font.substr(at, 4);
    if (std::find(drop.begin(), drop.end(), tag) != drop.end()) continue;
    kept.push_back({font.substr(at, 8), u32(at + 8), u32(at + 12)});
  }
  auto put16 = [](std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
  };
  auto put32 = [&](std::string& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
  };
  std::uint32_t power = 1, log2 = 0;
  while (power * 2 <= kept.size()) power *= 2, ++log2;
  std::string out = font.substr(0, 4);
  put16(out, static_cast<std::uint32_t>(kept.size()));
  put16(out, power * 16);
  put16(out, log2);
  put16(out, static_cast<std::uint32_t>(kept.size()) * 16 - power * 16);
  std::uint32_t offset = 12 + 16 * static_cast<std::uint32_t>(kept.size());
  std::string data;
  for (const auto& table : kept) {
    out += table.record;
    put32(out, offset + static_cast<std::uint32_t>(data.size()));
    put32(out, table.length);
    data += font.substr(table.offset, table.length);
    data.resize((data.size() + 3) / 4 * 4, '\0');
  }
  return out + data;
}

// A copy of a TrueType file whose 'OS/2' table has version 0xFFFF, which
// FreeType takes for a table that is not there.
std::string WithOs2MarkedAbsent(std::string font) {
  const auto count =
      static_cast<std::size_t>(static_cast<std::uint8_t>(font[4]) << 8 |
                               static_cast<std::uint8_t>(font[5]));
  for (std::size_t at = 12; at < 12 + 16 * count; at += 16) {
    if (font.compare(at, 4, "OS/2") != 0) continue;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      offset = offset << 8 | static_cast<std::uint8_t>(font[at + 8 + i]);
    }
    font[offset] = font[offset + 1] = '\xFF';
  }
  return font;
}

TEST_F(Faults, FontsThatCannotDrawStopAfterTheFirstDisc) {
  const std::string log = ExampleLog();
  const std::string dejavu = ReadDejaVu("DejaVuSans.ttf");
  ASSERT_FALSE(HasFailure());
  struct Case {
    const char* name;
    std::string file;  // empty: no font at all
  };
  const Case cases[] = {
      {"an empty font folder", ""},
      {"only a truncated font file", dejavu.substr(0, dejavu.size() / 2)},
  };
  for (const auto& c : cases) {
    ClearFonts();
    if (!c.file.empty()) AddFont("Broken.ttf", c.file);
    fs::remove_all(work_ / "graph.png");
    const Outcome run = Run();
    EXPECT_EQ(run.status, 101) << c.name;
    EXPECT_EQ(run.out, log) << c.name;
    EXPECT_TRUE(EndsWith(run.err,
                         ":\nFailed to draw graph: BackendError(FontError("
                         "NoSuchFont(\"sans-serif\", \"bold\")))\n"))
        << c.name << ": " << run.err;
    // The partial picture: the first node's disc, nothing of the second.
    const auto picture = ReadPicture();
    ASSERT_TRUE(picture.has_value()) << c.name;
    EXPECT_EQ(picture->height, 900u + 3 * 40) << c.name;
    EXPECT_EQ(picture->At(691, 375), kNodeGrey) << c.name;
    EXPECT_EQ(picture->At(399, 83), kBackground) << c.name;
    EXPECT_EQ(picture->At(20 + 5, 840), kBackground) << c.name;
  }
}

// Whether the process `child` sleeps in an open that waits for the other
// end of a FIFO; waits up to ten seconds for it.
bool WaitsAtFifo(pid_t child) {
  for (int waited_ms = 0; waited_ms < 10'000; waited_ms += 5) {
    std::ifstream wchan("/proc/" + std::to_string(child) + "/wchan");
    std::string where;
    wchan >> where;
    if (where == "wait_for_partner") return true;
    usleep(5'000);
  }
  return false;
}

// The regular face cut to nothing after every text was checked and before
// the picture is written: graph.png is a FIFO that holds the run at its
// open until the face is cut. The run must then give the very picture of
// an untouched run, or stop with a font error: never a success with other
// pixels.
TEST_F(Faults, FontCutShortWhileDrawingGivesTheRightPictureOrAStop) {
  WriteData(kExample);
  const Outcome untouched = Run();
  ASSERT_EQ(untouched.status, 0) << untouched.err;
  fs::rename(work_ / "graph.png", root_ / "untouched.png");
  ASSERT_EQ(mkfifo((work_ / "graph.png").c_str(), 0600), 0);
  const pid_t child = Start();
  ASSERT_GT(child, 0);
  const bool held = WaitsAtFifo(child);
  fs::resize_file(fonts_ / "DejaVuSans.ttf", 0);
  // Reading the FIFO lets the run go on; it is read whole before waiting.
  {
    std::ifstream fifo(work_ / "graph.png", std::ios::binary);
    std::ofstream(root_ / "written.png", std::ios::binary) << fifo.rdbuf();
  }
  const Outcome run = Finish(child);
  ASSERT_TRUE(held) << "the run never reached graph.png";
  if (run.status == 0) {
    ExpectOutput(run.out,
                 untouched.out.substr(0, untouched.out.rfind("Algorithm")));
    const auto picture = picture::testing::ReadPng(root_ / "written.png");
    const auto reference = picture::testing::ReadPng(root_ / "untouched.png");
    ASSERT_TRUE(picture.has_value() && reference.has_value());
    EXPECT_TRUE(picture->height == reference->height &&
                picture->rgb == reference->rgb)
        << "a run that reported success drew another picture";
  } else {
    EXPECT_EQ(run.status, 101);
    EXPECT_NE(run.err.find("Failed to draw graph: BackendError(FontError("),
              std::string::npos)
        << run.err;
  }
}

TEST_F(Faults, UnusualFontsStillDraw) {
  struct Case {
    const char* name;
    std::string file;
  };
  const std::string sans = ReadDejaVu("DejaVuSans.ttf");
  const std::string math = ReadDejaVu("DejaVuMathTeXGyre.ttf");
  ASSERT_FALSE(HasFailure());
  const Case cases[] = {
      {"a face without 'OS/2' and 'kern' tables",
       DropTables(sans, {"OS/2", "kern"})},
      // The table is in the file, but read as absent: no memory ran out.
      {"a face whose 'OS/2' table is marked absent", WithOs2MarkedAbsent(sans)},
      {"a face without U+FFFD", math},
  };
  for (const auto& c : cases) {
    ClearFonts();
    AddFont("Only.ttf", c.file);
    WriteData(kExample);
    fs::remove_all(work_ / "graph.png");
    const Outcome run = Run();
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.name;
    const auto picture = ReadPicture();
    ASSERT_TRUE(picture.has_value()) << c.name;
    // Some glyph of the report's first line is drawn in the text colour.
    bool lettered = false;
    for (int x = 20; x < 300 && !lettered; ++x) {
      for (int y = 825; y < 855 && !lettered; ++y) {
        lettered = picture->At(x, y) == picture::Rgb{250, 249, 245};
      }
    }
    EXPECT_TRUE(lettered) << c.name;
  }
}

}  // namespace
}  // namespace loopcheck_test
