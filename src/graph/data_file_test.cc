/*
 * Checks the data-file reader from the smallest unit up: one number piece, a text in memory, a
 * single line, the stop message, and then files on disk. The tests on files share a fixture that
 * writes them into a temporary directory of its own. Large files are mostly judged by comparison:
 * reading in pieces must give what ParseDataText gives for the same text, so those tests lean on
 * the in-memory ones above them. A file that cannot be read travels as the text "not ok", which
 * has neither colon nor comma and therefore parses to an empty DataFile, not to an error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <variant>

#include "graph/graph.h"

namespace graph {
namespace {

using Parsed = std::variant<std::uint64_t, NumberFault>;

struct NumberCase {
  std::string_view piece;
  Parsed expected;
};

constexpr NumberKind kEmpty = NumberKind::kEmpty;
constexpr NumberKind kInvalid = NumberKind::kInvalidDigit;
constexpr NumberKind kTooLarge = NumberKind::kTooLarge;

// The offset names the byte that decides. In "18446744073709551616" the first nineteen digits fit
// and the twentieth, at offset 19, passes the limit by one. Leading zeros use up no room: in
// "+0099999999999999999999" the sign and two zeros come first, so the twentieth nine stands at
// offset 22.
TEST(ParseNumber, FollowsTheGrammarAndTheFirstOffendingPosition) {
  const NumberCase cases[] = {
      {"0", std::uint64_t{0}},
      {"007", std::uint64_t{7}},
      {"+42", std::uint64_t{42}},
      {"18446744073709551615", std::uint64_t{18446744073709551615ULL}},
      {"+018446744073709551615", std::uint64_t{18446744073709551615ULL}},
      {"", NumberFault{kEmpty, 0}},
      {"+", NumberFault{kInvalid, 1}},
      {"++1", NumberFault{kInvalid, 1}},
      {"-1", NumberFault{kInvalid, 0}},
      {" 2", NumberFault{kInvalid, 0}},
      {"2 ", NumberFault{kInvalid, 1}},
      {"1\r", NumberFault{kInvalid, 1}},
      {"1_000", NumberFault{kInvalid, 1}},
      {"\xEF\xBB\xBF"
       "1",
       NumberFault{kInvalid, 0}},
      {"18446744073709551616", NumberFault{kTooLarge, 19}},
      {"+0099999999999999999999", NumberFault{kTooLarge, 22}},
      // Past the limit before the letter, so the value decides.
      {"18446744073709551616x", NumberFault{kTooLarge, 19}},
      // Nineteen digits still fit; the letter comes first.
      {"1844674407370955161x", NumberFault{kInvalid, 19}},
  };
  for (const auto& c : cases) {
    // Comparing whole variants checks the alternative as well as its value, so a fault never
    // passes for a number.
    EXPECT_EQ(ParseNumber(c.piece), c.expected) << "piece: '" << c.piece << "'";
  }
}

struct LineCase {
  std::string_view text;
  NodeList nodes;
  Path path;
};

// A colon makes a node line, even with commas in it; a comma without a colon makes a path line; a
// line with neither is skipped. A later path line replaces an earlier one, so "1,2\n3,4,5\n" gives
// {3, 4, 5}, while node lines add up, repeated ids and neighbours included. What follows a second
// colon is dropped.
TEST(ParseDataText, ClassifiesAndSplitsLines) {
  const LineCase cases[] = {
      {"1:2,3\n2:3\n3:1\n4:1\n1,2,3,1,4\n",
       {{1, {2, 3}}, {2, {3}}, {3, {1}}, {4, {1}}},
       {1, 2, 3, 1, 4}},
      {"", {}, {}},
      {"\n \n\t\n", {}, {}},
      {"8\nfree text\n", {}, {}},
      {"1:2:9", {{1, {2}}}, {}},
      {"+1:+2", {{1, {2}}}, {}},
      {"1,2\n3,4,5\n", {}, {3, 4, 5}},
      {"1,2\n5:5\n5:6,6", {{5, {5}}, {5, {6, 6}}}, {1, 2}},
      {"not ok", {}, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseDataText(c.text);
    // The assertion ends the test on an error, since std::get would throw on the wrong
    // alternative.
    ASSERT_TRUE(std::holds_alternative<DataFile>(parsed)) << c.text;
    const auto& data = std::get<DataFile>(parsed);
    EXPECT_EQ(data.nodes, c.nodes) << c.text;
    EXPECT_EQ(data.path, c.path) << c.text;
  }
}

struct MalformedCase {
  std::string_view text;
  NumberKind kind;
  std::uint64_t line;
  // Column of the offending byte, not of the field's start: in "2:1\t" the field "1\t" begins at
  // column 3 and the tab stands at column 4. An empty field has the column where its first byte
  // would be, so "1:" gives 3.
  std::uint64_t column;
  std::string_view field;
};

TEST(ParseDataText, StopsAtTheFirstMalformedPieceAndSaysWhere) {
  const MalformedCase cases[] = {
      {"1: 2\n", kInvalid, 1, 3, " 2"},
      {"-1:2\n", kInvalid, 1, 1, "-1"},
      {"1:2,,3\n", kEmpty, 1, 5, ""},
      {"1,2,\n", kEmpty, 1, 5, ""},
      {":2\n", kEmpty, 1, 1, ""},
      {"1:\n", kEmpty, 1, 3, ""},
      {"1:+\n", kInvalid, 1, 4, "+"},
      {"1:2\n2:1\n1,2, 1\n", kInvalid, 3, 5, " 1"},
      {"1:2\n2:1\t\n", kInvalid, 2, 4, "1\t"},
      {"1:2\r\n", kInvalid, 1, 4, "2\r"},
      {"\xEF\xBB\xBF"
       "1:2\n",
       kInvalid, 1, 1,
       "\xEF\xBB\xBF"
       "1"},
      {"1:2\n\n3:99999999999999999999", kTooLarge, 3, 22,
       "99999999999999999999"},
      {"1:2\n1,2,3x", kInvalid, 2, 6, "3x"},
      {"1:2:x\n4:5,6:7\n4,5,6\n7:8,9,\n", kEmpty, 4, 7, ""},
      // Pieces are read left to right and lines top to bottom; the first
      // malformed piece decides, whatever follows it.
      {"1:99999999999999999999x,\n", kTooLarge, 1, 22, "99999999999999999999x"},
      {"1:2,\n1:99999999999999999999\n", kEmpty, 1, 5, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseDataText(c.text);
    ASSERT_TRUE(std::holds_alternative<NumberError>(parsed)) << c.text;
    // The fields in this table are all shorter than kShownFieldBytes, so the error keeps them
    // whole and field_size equals the kept length.
    EXPECT_EQ(std::get<NumberError>(parsed),
              (NumberError{c.kind, c.line, c.column, std::string(c.field),
                           c.field.size()}))
        << c.text;
  }
}

// Zeros never pass the limit however many there are, so the x is the first offending byte. "3:4,"
// takes columns 1 to 4, the field begins at column 5, and the x stands 5000000 bytes further on.
// The error keeps 40 bytes of the field but reports its full size of 5000001.
TEST(ParseDataText, KeepsTheStartOfALongField) {
  const std::string digits(5000000, '0');
  const auto parsed = ParseDataText("1:2\n3:4," + digits + "x\n");
  ASSERT_TRUE(std::holds_alternative<NumberError>(parsed));
  const auto& error = std::get<NumberError>(parsed);
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.column, 5 + digits.size());
  EXPECT_EQ(error.field, std::string(kShownFieldBytes, '0'));
  EXPECT_EQ(error.field_size, digits.size() + 1);
}

TEST(ExtractFromData, CountsTheLineAsTheFirst) {
  NodeList nodes = {{1, {2}}};
  EXPECT_EQ(extractNodeFromData("7:8,x", nodes),
            (NumberError{kInvalid, 1, 5, "x", 1}));
  // The failed line leaves nothing behind, not even the neighbour that
  // parsed before its error.
  EXPECT_EQ(extractNodeFromData("+3:4,5:6", nodes), std::nullopt);
  // NodeList gives a new node the neighbours added since the node before it. Had the 8 of the
  // failed line stayed, node 3 would read {8, 4, 5}. The 6 is missing because it follows the
  // second colon.
  EXPECT_EQ(nodes, (NodeList{{1, {2}}, {3, {4, 5}}}));
  const auto path = extractPathFromData("7,99999999999999999999");
  ASSERT_TRUE(std::holds_alternative<NumberError>(path));
  EXPECT_EQ(std::get<NumberError>(path),
            (NumberError{kTooLarge, 1, 22, "99999999999999999999", 20}));
}

// The quotes show a cut field by field_size, not by its length alone: the last case keeps 8 bytes
// of 60000000, so the message adds the dots and the whole size. The third case needs line and
// column printed as unsigned 64-bit values.
TEST(DescribeNumberError, QuotesTheFieldWithItsBytesEscaped) {
  const std::pair<NumberError, std::string_view> cases[] = {
      {{kInvalid, 3, 5, "2\r", 2},
       "Malformed number in the data file at line 3, column 5 (\"2\\r\"): "
       "invalid digit"},
      {{kEmpty, 1, 3, "", 0},
       "Malformed number in the data file at line 1, column 3 (\"\"): empty "
       "number"},
      {{kTooLarge, 18446744073709551615ULL, 18446744073709551614ULL,
        "99999999999999999999", 20},
       "Malformed number in the data file at line 18446744073709551615, "
       "column 18446744073709551614 (\"99999999999999999999\"): value too "
       "large"},
      {{kInvalid, 1, 1, "\xEF\xBB\xBF\t\"\\\x7F\x01", 8},
       "Malformed number in the data file at line 1, column 1 "
       "(\"\\xEF\\xBB\\xBF\\t\\\"\\\\\\x7F\\x01\"): invalid digit"},
      {{kInvalid, 1, 9, "00000000", 60000000},
       "Malformed number in the data file at line 1, column 9 "
       "(\"00000000\"... of 60000000 bytes): invalid digit"},
  };
  for (const auto& [error, message] : cases) {
    EXPECT_EQ(Describe(error), message);
  }
}

// Gives each test a fresh directory, removed with its contents afterwards, so file names may
// repeat between tests.
class ReadFileStringTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a modifiable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/loopcheck-graph-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are on hand
    // before the caller opens the path. Binary mode keeps line ends as given. Writing a name again
    // replaces the file, which the table tests rely on.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir_;
};

// An empty file is a valid text and stays distinct from "not ok". In the last two files a
// multi-byte character is started but not completed: \xE9 is followed by a line feed, and \xE2\x80
// lacks its third byte.
TEST_F(ReadFileStringTest, GivesTheTextOrNotOk) {
  EXPECT_EQ(readFileString(Write("good", "1:2\n1,2\n")), "1:2\n1,2\n");
  EXPECT_EQ(readFileString(Write("empty", "")), "");
  EXPECT_EQ(readFileString(dir_ + "/missing"), "not ok");
  EXPECT_EQ(readFileString(dir_), "not ok");
  EXPECT_EQ(readFileString(Write("latin1", "1:2\n\xE9\n")), "not ok");
  EXPECT_EQ(readFileString(Write("cut", "1:2\n\xE2\x80")), "not ok");
}

TEST_F(ReadFileStringTest, UnreadableFileIsNotOk) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const std::string path = Write("locked", "1:2\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EQ(readFileString(path), "not ok");
}

TEST_F(ReadFileStringTest, ExtractListDataReadsTheFile) {
  const auto parsed =
      extractListData(Write("Data.txt", "1:2\n2:1\n1,2,1\n"), SIZE_MAX);
  ASSERT_TRUE(std::holds_alternative<DataFile>(parsed));
  EXPECT_EQ(std::get<DataFile>(parsed).nodes, (NodeList{{1, {2}}, {2, {1}}}));
  EXPECT_EQ(std::get<DataFile>(parsed).path, (Path{1, 2, 1}));
  // A missing file is no error here: its "not ok" parses as a skipped line and leaves nodes and
  // path empty.
  const auto missing = extractListData(dir_ + "/Data.txt.missing", SIZE_MAX);
  ASSERT_TRUE(std::holds_alternative<DataFile>(missing));
  EXPECT_TRUE(std::get<DataFile>(missing).nodes.empty());
  EXPECT_TRUE(std::get<DataFile>(missing).path.empty());
}

// The file is read in pieces of 128 KiB; these texts put lines, numbers,
// multi-byte characters and the first malformed number across the cuts.
std::string Repeated(std::string_view line, std::size_t times) {
  std::string text;
  text.reserve(line.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += line;
  return text;
}

// One node line for each id from `from` up to but not including `to`: Chain(1, 3) is
// "1:2,7\n2:3,14\n". Distinct numbers make a line that is lost, doubled or joined wrongly at a cut
// show up in the comparison.
std::string Chain(std::uint64_t from, std::uint64_t to) {
  std::string text;
  for (std::uint64_t i = from; i < to; ++i) {
    text += std::to_string(i) + ":" + std::to_string(i + 1) + "," +
            std::to_string(i * 7) + "\n";
  }
  return text;
}

void ExpectSameOutcome(const std::variant<DataFile, NumberError>& got,
                       const std::variant<DataFile, NumberError>& expected,
                       const std::string& name) {
  // The alternatives must agree before std::get is used on `got`. A failure here returns from this
  // helper only, so the caller's loop goes on to its next case.
  ASSERT_EQ(got.index(), expected.index()) << name;
  if (const auto* error = std::get_if<NumberError>(&expected)) {
    EXPECT_EQ(std::get<NumberError>(got), *error) << name;
    return;
  }
  const auto& data = std::get<DataFile>(got);
  EXPECT_EQ(data.nodes, std::get<DataFile>(expected).nodes) << name;
  EXPECT_EQ(data.path, std::get<DataFile>(expected).path) << name;
}

TEST_F(ReadFileStringTest, ExtractListDataReadsInPiecesAsTheWholeTextReads) {
  const std::string chain = Chain(1, 40000);  // 640 KB
  std::string long_path = "1";
  // The numbers 1 to 89999 with their commas take 528887 bytes, more than four pieces of 131072,
  // so this one line has to be carried over several reads.
  for (int i = 2; i < 90000; ++i) long_path += "," + std::to_string(i);
  // Each line is 14 bytes, with the bullet in bytes 11 to 13. Counting in steps of 131072, the
  // third cut, at 393216, falls 12 bytes into a line, after two of the bullet's three bytes.
  const std::string bullets = Repeated("free text \xE2\x80\xA2\n", 30000);
  const struct {
    const char* name;
    std::string text;
    // Invalid UTF-8 outranks a malformed number, even one found much earlier, so the reader has to
    // go on checking the bytes after the number has already failed.
    bool readable;  // valid UTF-8, so that its lines decide
  } cases[] = {
      {"many lines", chain + "1,2,3\n", true},
      {"no final line feed", chain + "5:6", true},
      {"a path line longer than a piece", chain + long_path + "\n" + chain,
       true},
      {"characters cut by the pieces", bullets + "1:2\n" + bullets, true},
      {"malformed after many pieces", chain + "7:8,9 \n" + chain, true},
      {"malformed in a long line", "1:2\n" + long_path + ",x\n", true},
      {"malformed, then not UTF-8 pieces later", "1:\n" + chain + "\xFF\n",
       false},
      {"malformed, then cut short at the end", "x:1\n" + chain + "\xE2\x80",
       false},
      {"not UTF-8 after many pieces", chain + "\xC0\xAF\n", false},
      {"CR LF line ends", Repeated("1:2\r\n", 40000), true},
  };
  for (const auto& c : cases) {
    const std::string path = Write("Data.txt", c.text);
    const std::string read = readFileString(path);
    EXPECT_EQ(read == "not ok", !c.readable) << c.name;
    ExpectSameOutcome(extractListData(path, SIZE_MAX), ParseDataText(read),
                      c.name);
  }
}

// Skipped lines that fill the file up to `at` bytes.
std::string Filler(std::size_t at) {
  // The lines have neither colon nor comma, so they add no node and only move the line count. An
  // odd size takes one line of three bytes first: Filler(7) is "88\n8\n8\n". REQUIRES: at != 1, as
  // at - 3 would wrap around.
  return at % 2 == 0 ? Repeated("8\n", at / 2)
                     : "88\n" + Repeated("8\n", (at - 3) / 2);
}

// The first read of a large file ends at byte 131072: each line here stands
// so that the cut falls at the given byte of it.
TEST_F(ReadFileStringTest, ExtractListDataReadsLinesWhereverTheFirstPieceEnds) {
  constexpr std::size_t kFirstPiece = std::size_t{128} << 10;
  const struct {
    std::string_view line;
    // From 0, where the line opens the second piece, up to its full size, where the first piece
    // ends just after its line feed. In "a \xE2\x80\xA2 b\n" the cuts 3 and 4 split the character
    // and 5 falls right behind it.
    std::size_t cut;  // bytes of the line in the first piece
  } cases[] = {
      {"5:6,7\n", 0},
      {"5:6,7\n", 1},
      {"5:6,7\n", 2},
      {"5:6,7\n", 5},
      {"5:6,7\n", 6},
      {"5:6, 7\n", 3},
      {"5:6, 7\n", 4},
      {"5:6,7\r\n", 6},
      {"1,2,3\n", 3},
      {"1,2,3\n", 5},
      {"a \xE2\x80\xA2 b\n", 3},
      {"a \xE2\x80\xA2 b\n", 4},
      {"a \xE2\x80\xA2 b\n", 5},
      {"\xE2\x80\xA2\xFF\n", 2},
  };
  for (const auto& c : cases) {
    const std::string name = testing::PrintToString(std::string(c.line)) +
                             " cut after " + std::to_string(c.cut);
    const std::string text = Filler(kFirstPiece - c.cut) + std::string(c.line) +
                             "9:1\n" + std::string(c.line);
    // Guards the test's own arithmetic: the line has to start exactly `cut` bytes before the end
    // of the first piece.
    ASSERT_EQ(text.substr(kFirstPiece - c.cut, c.line.size()), c.line) << name;
    const std::string path = Write("Data.txt", text);
    ExpectSameOutcome(extractListData(path, SIZE_MAX),
                      ParseDataText(readFileString(path)), name);
  }
}

// The bound counts the graph's memory and the bytes of the line being read,
// not only the file's size. A reading that passes it still gives "not ok"
// for a file that is not UTF-8 text, as a file within the bound does.
TEST_F(ReadFileStringTest, ExtractListDataCountsTheGraphAgainstTheBound) {
  constexpr std::size_t kBound = 1000000;
  // 80 KB of file, 480 KB of graph at least.
  const std::string small_graph = Repeated("1:2\n", 20000);
  // 400 KB of text, well within the bound, but at 24 bytes a node its graph needs 2.4 MB.
  const std::string large_graph = Repeated("1:2\n", 100000);
  // With small_graph's 480 KB, six separate lines of this fit, as only the line being read is
  // held. Joined into one line they hold 600 KB at once, and the sum passes 1000000.
  const std::string piece(100000, 'x');
  enum class Outcome { kRead, kMalformed, kNotOk, kOutOfMemory };
  const struct {
    const char* name;
    std::string text;
    Outcome outcome;
  } cases[] = {
      {"a graph within the bound", small_graph + Repeated(piece + "\n", 6),
       Outcome::kRead},
      {"a graph that passes it", large_graph, Outcome::kOutOfMemory},
      {"a line held past it", small_graph + Repeated(piece, 6) + "\n",
       Outcome::kOutOfMemory},
      {"passing it before the malformed number", large_graph + "1:x\n",
       Outcome::kOutOfMemory},
      {"the malformed number first", "1:x\n" + large_graph,
       Outcome::kMalformed},
      {"passing it, then not UTF-8", large_graph + "\xFF", Outcome::kNotOk},
  };
  for (const auto& c : cases) {
    // Keeps the file's size out of the question, so that a bad_alloc can only come from the graph
    // and the held line.
    ASSERT_LE(c.text.size(), kBound) << c.name;
    const std::string path = Write("Data.txt", c.text);
    if (c.outcome == Outcome::kOutOfMemory) {
      EXPECT_THROW((void)extractListData(path, kBound), std::bad_alloc)
          << c.name;
      continue;
    }
    const auto parsed = extractListData(path, kBound);
    switch (c.outcome) {
      case Outcome::kRead:
        ASSERT_TRUE(std::holds_alternative<DataFile>(parsed)) << c.name;
        EXPECT_EQ(std::get<DataFile>(parsed).nodes.size(), 20000U) << c.name;
        break;
      case Outcome::kMalformed:
        ASSERT_TRUE(std::holds_alternative<NumberError>(parsed)) << c.name;
        // The error stands before the large graph, and the nodes after it must not turn the
        // outcome into bad_alloc.
        EXPECT_EQ(std::get<NumberError>(parsed).line, 1U) << c.name;
        break;
      // Only kNotOk arrives here, as kOutOfMemory has left the loop body above. The graph built
      // before the bad byte must not show in the result.
      default:
        ASSERT_TRUE(std::holds_alternative<DataFile>(parsed)) << c.name;
        EXPECT_TRUE(std::get<DataFile>(parsed).nodes.empty()) << c.name;
        break;
    }
    // Without a bound every one of them reads as the whole text does.
    ExpectSameOutcome(extractListData(path, SIZE_MAX),
                      ParseDataText(readFileString(path)), c.name);
  }
}

}  // namespace
}  // namespace graph
