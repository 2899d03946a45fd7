/*
 * Checks how a report text is cut into lines and how the line count becomes a canvas height.
 * Tables of texts go through CountLines and ReportLines, which must agree on the count, and
 * CanvasHeight is tried at small counts and on both sides of its 32-bit limit.
 */
#include "picture/painter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace picture {
namespace {

TEST(CountLinesTest, CutsAtLineFeedsWithoutATrailingEmptyLine) {
  const struct {
    const char* text;
    std::uint64_t lines;
  } cases[] = {
      {"", 0},      {"List of loops:\n", 1}, {"a", 1},
      {"a\nb", 2},  {"a\nb\n", 2},           {"\n", 1},
      {"a\n\n", 2}, {"\n\n\n", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountLines(c.text), c.lines) << '"' << c.text << '"';
  }
}

// The lines the report is drawn as, which CountLines counts.
TEST(ReportLinesTest, CutsAtLineFeedsWithoutATrailingEmptyLine) {
  const struct {
    const char* text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"List of loops:\n", {"List of loops:"}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"\n\nc", {"", "", "c"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> lines;
    ReportLines cut(c.text);
    // Only nullopt ends the loop. An empty line is still a value, so "\n" yields one line, "".
    while (const std::optional<std::string_view> line = cut.Next()) {
      lines.push_back(*line);
    }
    EXPECT_EQ(lines, c.lines) << '"' << c.text << '"';
    EXPECT_EQ(CountLines(c.text), c.lines.size()) << '"' << c.text << '"';
  }
}

TEST(CanvasHeightTest, GrowsByALineHeightPerReportLine) {
  // The report has one heading line plus one line per loop.
  EXPECT_EQ(CanvasHeight(1 + 0), 940u);
  EXPECT_EQ(CanvasHeight(1 + 1), 980u);
  EXPECT_EQ(CanvasHeight(1 + 3), 1060u);
  EXPECT_EQ(CanvasHeight(0), 900u);
}

TEST(CanvasHeightTest, RefusesHeightsBeyondThirtyTwoBits) {
  // 900 + 40 * 107374159 is 35 below the largest 32-bit value, so one more line no longer fits.
  EXPECT_EQ(CanvasHeight(107374159), 4294967260u);
  EXPECT_EQ(CanvasHeight(107374160), std::nullopt);
  EXPECT_EQ(CanvasHeight(std::uint64_t{1} << 32), std::nullopt);
  // Wrapping 64-bit arithmetic would turn this count into a height of 860, so the limit has to
  // hold before the multiplication.
  EXPECT_EQ(CanvasHeight(std::numeric_limits<std::uint64_t>::max()),
            std::nullopt);
}

}  // namespace
}  // namespace picture
