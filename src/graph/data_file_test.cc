/*
 * Covers the data-file reader from the smallest unit up: one number piece, then lines classified
 * into nodes and a path, then the place reported for a malformed piece, then the message text, and
 * last whole files on disk. The parsing tests run tables of literal text through functions that
 * work in memory and compare complete results, so a wrong offset fails as surely as a wrong value.
 * The ReadFileStringTest fixture alone uses the file system, with a new temporary directory for
 * each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "graph/graph.h"

namespace graph {
namespace {

using Parsed = std::variant<std::uint64_t, NumberFault>;

struct NumberCase {
  std::string_view piece;
  // Comparing two variants compares the alternative held before its content, so the value 0 cannot
  // pass for a fault at offset 0.
  Parsed expected;
};

constexpr NumberKind kEmpty = NumberKind::kEmpty;
constexpr NumberKind kInvalid = NumberKind::kInvalidDigit;
constexpr NumberKind kTooLarge = NumberKind::kTooLarge;

// The limit turns on the twentieth digit. After nineteen digits of 18446744073709551616 the value
// is 1844674407370955161; for a final 6 the most allowed before it is 1844674407370955160, hence
// too large at offset 19, while a final 5 allows 1844674407370955161 and fits. Leading zeros add
// nothing to the value, so only the offset shows them: 22 in the case with a sign, two zeros and
// twenty nines.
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
    EXPECT_EQ(ParseNumber(c.piece), c.expected) << "piece: '" << c.piece << "'";
  }
}

struct LineCase {
  std::string_view text;
  NodeList nodes;
  Path path;
};

// A colon makes a line a node, else a comma makes it a path, and a line with neither is skipped
// without reading a number, so "8" and free text raise no error. Repeated ids and neighbours are
// kept, a later path line replaces the earlier one, and text after a second colon is dropped.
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
    // Has to be fatal: std::get below throws when the variant holds the other alternative.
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
  // Points at the offending byte, not at the field's start: in "3:99999999999999999999" the field
  // begins 2 bytes in and the fault lies 19 further, so the column is 2 + 19 + 1 = 22.
  std::uint64_t column;
  // The whole field; it must stay within kShownFieldBytes, because the expected error takes both
  // its kept text and its full size from here.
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
    EXPECT_EQ(std::get<NumberError>(parsed),
              (NumberError{c.kind, c.line, c.column, std::string(c.field),
                           c.field.size()}))
        << c.text;
  }
}

TEST(ParseDataText, KeepsTheStartOfALongField) {
  const std::string digits(5000000, '0');
  // The text is a temporary that is gone after this statement. The checks below can still read the
  // error because it holds its own copy of the field's start.
  const auto parsed = ParseDataText("1:2\n3:4," + digits + "x\n");
  ASSERT_TRUE(std::holds_alternative<NumberError>(parsed));
  const auto& error = std::get<NumberError>(parsed);
  EXPECT_EQ(error.line, 2);
  // The field starts 4 bytes into "3:4,", and the x comes after all the zeros: 4 + digits.size() +
  // 1.
  EXPECT_EQ(error.column, 5 + digits.size());
  EXPECT_EQ(error.field, std::string(kShownFieldBytes, '0'));
  EXPECT_EQ(error.field_size, digits.size() + 1);
}

// Each function gets a single line, so no line feed stands before the fault and the line number is
// 1. In the path, the number starts 2 bytes in and overflows at its offset 19, giving column 22.
TEST(ExtractFromData, CountsTheLineAsTheFirst) {
  const auto node = extractNodeFromData("7:8,x");
  ASSERT_TRUE(std::holds_alternative<NumberError>(node));
  EXPECT_EQ(std::get<NumberError>(node), (NumberError{kInvalid, 1, 5, "x", 1}));
  const auto path = extractPathFromData("7,99999999999999999999");
  ASSERT_TRUE(std::holds_alternative<NumberError>(path));
  EXPECT_EQ(std::get<NumberError>(path),
            (NumberError{kTooLarge, 1, 22, "99999999999999999999", 20}));
}

// Errors are built by hand here, so line and column can sit near the 64-bit limit and field_size
// can exceed the stored field. That excess alone brings in the "... of N bytes" part: 8 bytes kept
// against 60000000.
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

class ReadFileStringTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/loopcheck-graph-XXXXXX";
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // dir_.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Also removes the file left with mode 0, as deleting needs permission on the directory, not on
  // the file.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The stream is a temporary, closed and flushed at the end of its statement, so the content is
  // on disk before the path is returned. Binary mode keeps the bytes as given.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir_;
};

// An empty file is valid text and gives "", not "not ok". In "latin1" the byte E9 opens a
// three-byte sequence that a line feed breaks; in "cut" the file ends one byte short of such a
// sequence.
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
  // The mode is dropped only after writing, since Write has to open the file.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EQ(readFileString(path), "not ok");
}

TEST_F(ReadFileStringTest, ExtractListDataReadsTheFile) {
  const auto parsed =
      extractListData(Write("Data.txt", "1:2\n2:1\n1,2,1\n"), SIZE_MAX);
  ASSERT_TRUE(std::holds_alternative<DataFile>(parsed));
  EXPECT_EQ(std::get<DataFile>(parsed).nodes, (NodeList{{1, {2}}, {2, {1}}}));
  EXPECT_EQ(std::get<DataFile>(parsed).path, (Path{1, 2, 1}));
  // No error comes back for a missing file: its text becomes "not ok", which has neither colon nor
  // comma, so parsing yields no nodes and no path.
  const auto missing = extractListData(dir_ + "/Data.txt.missing", SIZE_MAX);
  ASSERT_TRUE(std::holds_alternative<DataFile>(missing));
  EXPECT_TRUE(std::get<DataFile>(missing).nodes.empty());
  EXPECT_TRUE(std::get<DataFile>(missing).path.empty());
}

}  // namespace
}  // namespace graph
