/*
 * Checks the size metrics, the pen movement and the decoder without opening a font. The pen tests
 * run the LayOut template over StubSource, whose maps play the part of a font's character and
 * kerning tables, and LayOutStub collects each placed glyph with its pen. The numbers are exact in
 * binary, so pens and baselines compare with plain equality.
 */
#include "text/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace text {
namespace {

TEST(MetricsForSizeTest, GivesCharSizeSquareAndBaselineForBothTextSizes) {
  struct Row {
    int size;
    long char_size;
    int square_top;
    double baseline;
  };
  // At 40 the em is about 32.258: times 64 it truncates to 2064 but rounds to 2065, and -7 + 2065
  // / 64 is 25.265625. A baseline built from char_size would give 25.25 and fail.
  for (const Row& row :
       {Row{40, 2064, -7, 25.265625}, Row{30, 1548, -5, 19.1875}}) {
    SCOPED_TRACE(row.size);
    const SizeMetrics m = MetricsForSize(row.size);
    EXPECT_FLOAT_EQ(m.em, static_cast<float>(row.size) / 1.24f);
    EXPECT_EQ(m.char_size, row.char_size);
    EXPECT_EQ(m.square_top, row.square_top);
    EXPECT_EQ(m.square_size, row.size);
    EXPECT_EQ(m.square_top + static_cast<double>(m.origin_drop) / 64.0,
              row.baseline);
  }
}

// Glyph source with invented metrics: 2048 units per em, so at em 32 every
// 64 units are one pixel and the expected pens are exact.
class StubSource {
 public:
  std::map<char32_t, std::uint32_t> glyphs;
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> kerning;
  std::vector<char32_t> asked;

  std::uint32_t GlyphFor(char32_t c) {
    asked.push_back(c);
    const auto it = glyphs.find(c);
    return it == glyphs.end() ? 0 : it->second;
  }
  int KerningUnits(std::uint32_t left, std::uint32_t right) {
    const auto it = kerning.find({left, right});
    return it == kerning.end() ? 0 : it->second;
  }
  // Glyph g advances g pixels at em 32, since g * 64 * 32 / 2048 = g.
  int AdvanceUnits(std::uint32_t glyph) { return static_cast<int>(glyph) * 64; }
  int UnitsPerEm() const { return 2048; }
};

using Placed = std::vector<std::pair<std::uint32_t, float>>;

Placed LayOutStub(std::string_view line, StubSource& source) {
  Placed placed;
  LayOut(line, 32.0f, source, [&](std::uint32_t glyph, float pen) {
    placed.emplace_back(glyph, pen);
  });
  return placed;
}

TEST(LayOutTest, AdvancesAndKernsThePen) {
  StubSource source;
  source.glyphs = {{U'a', 10}, {U'b', 20}, {U' ', 3}};
  source.kerning = {{{10, 20}, -96}, {{20, 10}, 32}};
  // Glyph 10 advances 10 pixels and the pair (10, 20) pulls back 96 / 64 = 1.5, so 'b' lands on
  // 8.5. The space has a glyph, so it separates 'b' from the last 'a' and the pair (20, 10) does
  // not apply.
  EXPECT_EQ(LayOutStub("ab a", source),
            (Placed{{10, 0.0f}, {20, 8.5f}, {3, 28.5f}, {10, 31.5f}}));
}

TEST(LayOutTest, CharacterWithoutGlyphIsSkippedAndKerningBridgesIt) {
  StubSource source;
  source.glyphs = {{U'a', 10}, {U'b', 20}};
  source.kerning = {{{10, 20}, -96}};
  // No glyph for 'x' (and no replacement): no pen movement, and 'b' kerns
  // against 'a'. A skipped first character leaves no glyph to kern with.
  EXPECT_EQ(LayOutStub("axxb", source), (Placed{{10, 0.0f}, {20, 8.5f}}));
  EXPECT_EQ(LayOutStub("xb", source), (Placed{{20, 0.0f}}));
  EXPECT_EQ(LayOutStub("xx", source), Placed{});
}

TEST(NextCodePointTest, DecodesAndReplacesInvalidBytes) {
  constexpr char32_t R = 0xFFFD;
  // Escapes are split from a following "A" because a hex escape would take that letter as another
  // digit.
  const std::vector<std::pair<std::string, std::u32string>> cases = {
      {"Loop (1)", U"Loop (1)"},
      {"\xC3\xA9\xE2\x80\xA2\xF0\x9F\x98\x80", {0xE9, 0x2022, 0x1F600}},
      {"\xEF\xBF\xBD", {R}},
      {"\xFF"
       "A",
       {R, U'A'}},
      {"\x80", {R}},
      {"\xC3", {R}},
      {"\xE2\x82"
       "A",
       {R, U'A'}},
      {"\xC0\xAF", {R, R}},                // overlong
      {"\xE0\x80\x80", {R, R, R}},         // overlong
      {"\xED\xA0\x80", {R, R, R}},         // surrogate
      {"\xF4\x90\x80\x80", {R, R, R, R}},  // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    std::u32string decoded;
    std::size_t pos = 0;
    while (pos < bytes.size()) decoded += NextCodePoint(bytes, pos);
    EXPECT_EQ(decoded, expected);
  }
}

}  // namespace
}  // namespace text
