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

using Parsed = std::variant<std::uint64_t, NumberError>;

struct NumberCase {
  std::string_view piece;
  Parsed expected;
};

TEST(ParseNumber, FollowsTheGrammarAndTheFirstOffendingPosition) {
  const NumberCase cases[] = {
      {"0", std::uint64_t{0}},
      {"007", std::uint64_t{7}},
      {"+42", std::uint64_t{42}},
      {"18446744073709551615", std::uint64_t{18446744073709551615ULL}},
      {"+018446744073709551615", std::uint64_t{18446744073709551615ULL}},
      {"", NumberError::kEmpty},
      {"+", NumberError::kInvalidDigit},
      {"++1", NumberError::kInvalidDigit},
      {"-1", NumberError::kInvalidDigit},
      {" 2", NumberError::kInvalidDigit},
      {"2 ", NumberError::kInvalidDigit},
      {"1\r", NumberError::kInvalidDigit},
      {"1_000", NumberError::kInvalidDigit},
      {"\xEF\xBB\xBF"
       "1",
       NumberError::kInvalidDigit},
      {"18446744073709551616", NumberError::kTooLarge},
      {"99999999999999999999", NumberError::kTooLarge},
      // Past the limit before the letter, so the value decides.
      {"18446744073709551616x", NumberError::kTooLarge},
      // Nineteen digits still fit; the letter comes first.
      {"1844674407370955161x", NumberError::kInvalidDigit},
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
    ASSERT_TRUE(std::holds_alternative<DataFile>(parsed)) << c.text;
    const auto& data = std::get<DataFile>(parsed);
    EXPECT_EQ(data.nodes, c.nodes) << c.text;
    EXPECT_EQ(data.path, c.path) << c.text;
  }
}

TEST(ParseDataText, StopsAtTheFirstMalformedPiece) {
  const std::pair<std::string_view, NumberError> cases[] = {
      {"1: 2\n", NumberError::kInvalidDigit},
      {"-1:2\n", NumberError::kInvalidDigit},
      {"1:2,,3\n", NumberError::kEmpty},
      {"1,2,\n", NumberError::kEmpty},
      {":2\n", NumberError::kEmpty},
      {"1:\n", NumberError::kEmpty},
      {"1:2\r\n", NumberError::kInvalidDigit},
      {"\xEF\xBB\xBF"
       "1:2\n",
       NumberError::kInvalidDigit},
      // Pieces are read left to right and lines top to bottom; the first
      // malformed piece decides, whatever follows it.
      {"1:99999999999999999999x,\n", NumberError::kTooLarge},
      {"1:2,\n1:99999999999999999999\n", NumberError::kEmpty},
  };
  for (const auto& [text, error] : cases) {
    const auto parsed = ParseDataText(text);
    ASSERT_TRUE(std::holds_alternative<NumberError>(parsed)) << text;
    EXPECT_EQ(std::get<NumberError>(parsed), error) << text;
  }
}

class ReadFileStringTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/loopcheck-graph-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string dir_;
};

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
  const auto missing = extractListData(dir_ + "/Data.txt.missing", SIZE_MAX);
  ASSERT_TRUE(std::holds_alternative<DataFile>(missing));
  EXPECT_TRUE(std::get<DataFile>(missing).nodes.empty());
  EXPECT_TRUE(std::get<DataFile>(missing).path.empty());
}

}  // namespace
}  // namespace graph
