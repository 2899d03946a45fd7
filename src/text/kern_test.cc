/*
 * Builds 'kern' tables byte by byte and checks what FindKerning finds in them. The body builders
 * produce what follows a subtable header, and Classic or Newer wraps it in the table and subtable
 * headers; a format 2 body must be built for the header size of its wrapper. The tests then look
 * up pairs in intact tables, in every shorter prefix of a table, in tables with one overwritten
 * field, and in a format 0 subtable too long for its length field.
 */
#include "text/kern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace text {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Big-endian, matching how the lookup reads. Bits above the low 16 are dropped by the casts.
void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
void Put8(Bytes& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
void Append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}

struct Pair {
  unsigned left, right;
  int value;
};

// Subtable bodies: everything after the subtable header. Offsets inside a
// format 2 body count from the header start, so they need its size.
Bytes Format0Body(const std::vector<Pair>& pairs) {
  Bytes b;
  Put16(b, static_cast<unsigned>(pairs.size()));
  Put16(b, 0);  // search fields: unused by a reader that checks bounds
  Put16(b, 0);
  Put16(b, 0);
  // Pairs are written in the order given, and the lookup is a binary search, so callers must pass
  // them sorted by left, then right.
  for (const Pair& p : pairs) {
    Put16(b, p.left);
    Put16(b, p.right);
    // Negative values are stored as two's complement: -50 becomes 0xFFCE.
    Put16(b, static_cast<unsigned>(p.value) & 0xFFFF);
  }
  return b;
}

// Left glyphs 10..11 in classes (rows) 0..1, right glyphs 20..22 in
// classes (columns) 0..2; value = -(10 * row + column + 1).
Bytes Format2Body(unsigned header_size) {
  const unsigned row_width = 3 * 2;
  // The four offset fields take 8 bytes, and each class table takes 4 bytes plus 2 per glyph. With
  // a 6-byte header the left table is at 14, the right one at 22 and the array at 32.
  const unsigned left_at = header_size + 8;
  const unsigned right_at = left_at + 4 + 2 * 2;
  const unsigned array_at = right_at + 4 + 3 * 2;
  Bytes b;
  Put16(b, row_width);
  Put16(b, left_at);
  Put16(b, right_at);
  Put16(b, array_at);
  Put16(b, 10);  // left class table
  Put16(b, 2);
  // Left class values already include the array's offset, so adding a right class value gives the
  // position of the cell. With a 6-byte header, glyph 11 has 38 and glyph 22 has 4, and offset 42
  // holds -13.
  for (unsigned row = 0; row < 2; ++row) Put16(b, array_at + row * row_width);
  Put16(b, 20);  // right class table
  Put16(b, 3);
  for (unsigned column = 0; column < 3; ++column) Put16(b, column * 2);
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      Put16(b, static_cast<unsigned>(-(10 * row + column + 1)) & 0xFFFF);
    }
  }
  return b;
}

// Glyphs 0..5; left class = glyph % 2, right class = glyph % 3; the index
// table points class pair (l, r) at value 3 * l + r of {-1, -2, ..., -6}.
Bytes Format3Body() {
  Bytes b;
  Put16(b, 6);  // glyph count
  Put8(b, 6);   // values
  Put8(b, 2);   // left classes
  Put8(b, 3);   // right classes
  Put8(b, 0);   // flags
  for (int v = 1; v <= 6; ++v) Put16(b, static_cast<unsigned>(-v) & 0xFFFF);
  for (unsigned g = 0; g < 6; ++g) Put8(b, g % 2);
  for (unsigned g = 0; g < 6; ++g) Put8(b, g % 3);
  // The index table maps each class pair to the value of the same number. Pair (5, 4) has classes
  // 1 and 1, so index 3 * 1 + 1 = 4 selects the fifth value, -5.
  for (unsigned i = 0; i < 6; ++i) Put8(b, i);
  return b;
}

// Of these three bits the lookup wants the horizontal one alone, so flags of 0 make a vertical
// subtable that is passed over.
constexpr unsigned kHorizontal = 0x1;
constexpr unsigned kMinimum = 0x2;
constexpr unsigned kCrossStream = 0x4;

struct Sub {
  unsigned format;
  Bytes body;
  unsigned flags = kHorizontal;  // classic coverage flags
};

Bytes Classic(const std::vector<Sub>& subs) {
  Bytes b;
  Put16(b, 0);
  Put16(b, static_cast<unsigned>(subs.size()));
  for (const Sub& s : subs) {
    Put16(b, 0);
    // The length counts the 6-byte header too. The mask lets it wrap for bodies too long for 16
    // bits, which the overlong format 0 test depends on.
    Put16(b, static_cast<unsigned>(6 + s.body.size()) & 0xFFFF);
    Put16(b, (s.format << 8) | s.flags);
    Append(b, s.body);
  }
  return b;
}

// Version 1.0 coverage: 0x8000 vertical, 0x4000 cross-stream, 0x2000
// variation, format in the low byte.
Bytes Newer(unsigned format, const Bytes& body, unsigned flags = 0) {
  Bytes b;
  Put32(b, 0x00010000);
  Put32(b, 1);
  // Here the length has 32 bits and includes the 8-byte subtable header.
  Put32(b, static_cast<std::uint32_t>(8 + body.size()));
  Put16(b, flags | format);
  Put16(b, 0);  // tuple index
  Append(b, body);
  return b;
}

// Kept sorted by (left, right), as the binary search needs.
const std::vector<Pair> kPairs = {{1, 2, -50}, {1, 3, 20}, {4, 5, 7}};

struct Case {
  std::string name;
  Bytes table;
  unsigned left, right;
  std::optional<std::int16_t> expected;
};

// Where two subtables hold the same pair, their values differ (-50 and -99), so taking the later
// one or adding them up would show. The passed-over cases reuse pairs that are found under plain
// horizontal flags, so only the flags can explain the missing value.
std::vector<Case> Cases() {
  const Bytes f0 = Classic({{0, Format0Body(kPairs)}});
  const Bytes f2 = Classic({{2, Format2Body(6)}});
  const Bytes f3 = Classic({{3, Format3Body()}});
  return {
      {"format 0 pair", f0, 1, 2, -50},
      {"format 0 positive", f0, 4, 5, 7},
      {"format 0 unlisted", f0, 2, 1, std::nullopt},
      {"format 2 first cell", f2, 10, 20, -1},
      {"format 2 last cell", f2, 11, 22, -13},
      {"format 2 left outside classes", f2, 12, 20, std::nullopt},
      {"format 2 right outside classes", f2, 10, 19, std::nullopt},
      {"format 3", f3, 5, 4, -(3 * 1 + 1 + 1)},
      {"format 3 beyond glyph count", f3, 6, 0, std::nullopt},
      {"version 1 format 0", Newer(0, Format0Body(kPairs)), 1, 3, 20},
      {"version 1 format 2", Newer(2, Format2Body(8)), 11, 21, -12},
      {"version 1 format 3", Newer(3, Format3Body()), 2, 2, -3},
      {"first subtable with a value wins",
       Classic({{0, Format0Body({{1, 2, -50}})},
                {0, Format0Body({{1, 2, -99}, {6, 7, 5}})}}),
       1, 2, -50},
      {"later subtable serves the pairs the first lacks",
       Classic({{0, Format0Body({{1, 2, -50}})},
                {0, Format0Body({{1, 2, -99}, {6, 7, 5}})}}),
       6, 7, 5},
      {"class subtable after a pair subtable",
       Classic({{0, Format0Body(kPairs)}, {2, Format2Body(6)}}), 11, 20, -11},
      {"vertical subtable passed over",
       Classic({{0, Format0Body(kPairs), 0}, {0, Format0Body({{1, 2, -3}})}}),
       1, 2, -3},
      {"minimum subtable passed over",
       Classic({{0, Format0Body(kPairs), kHorizontal | kMinimum}}), 1, 2,
       std::nullopt},
      {"cross-stream subtable passed over",
       Classic({{0, Format0Body(kPairs), kHorizontal | kCrossStream}}), 1, 2,
       std::nullopt},
      {"version 1 vertical passed over", Newer(0, Format0Body(kPairs), 0x8000),
       1, 2, std::nullopt},
      {"version 1 cross-stream passed over",
       Newer(0, Format0Body(kPairs), 0x4000), 1, 2, std::nullopt},
      {"unknown format", Classic({{1, Format0Body(kPairs)}}), 1, 2,
       std::nullopt},
      {"unknown version", Bytes{0, 2, 0, 0}, 1, 2, std::nullopt},
      {"empty table", Bytes{}, 1, 2, std::nullopt},
  };
}

TEST(FindKerningTest, ReadsEachFormatAndHeader) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto found = FindKerning(c.table, static_cast<std::uint16_t>(c.left),
                                   static_cast<std::uint16_t>(c.right));
    EXPECT_EQ(found, c.expected);
  }
}

// A cut anywhere inside a table's only subtable leaves it without kerning;
// run under the sanitizers this also shows no read leaves the span.
TEST(FindKerningTest, TruncatedTablesGiveNoKerning) {
  // Each pair depends on the last bytes of its table: the last listed pair, the last array cell,
  // or for format 3 the last index byte, since (5, 5) has classes 1 and 2 and index 5. Even a cut
  // of one byte therefore removes something the lookup needs.
  const std::vector<Case> tables = {
      {"format 0", Classic({{0, Format0Body(kPairs)}}), 4, 5, 7},
      {"format 2", Classic({{2, Format2Body(6)}}), 11, 22, -13},
      {"format 3", Classic({{3, Format3Body()}}), 5, 5, -6},
      {"version 1 format 2", Newer(2, Format2Body(8)), 11, 22, -13},
  };
  for (const Case& c : tables) {
    SCOPED_TRACE(c.name);
    const std::span<const std::uint8_t> whole(c.table);
    const auto left = static_cast<std::uint16_t>(c.left);
    const auto right = static_cast<std::uint16_t>(c.right);
    // Shows that the intact table does hold the value, so a nullopt below is due to the cut.
    ASSERT_EQ(FindKerning(whole, left, right), c.expected);
    for (std::size_t size = 0; size < whole.size(); ++size) {
      EXPECT_EQ(FindKerning(whole.first(size), left, right), std::nullopt)
          << "cut at " << size;
    }
  }
}

// Overwrites two bytes in place and leaves the table's size alone; both must already exist.
void Set16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

TEST(FindKerningTest, OutOfRangeFieldsGiveNoKerning) {
  // Field offsets below are from the table start: 4 bytes of table header,
  // 6 of subtable header, then the body.
  const Bytes f0 = Classic({{0, Format0Body(kPairs)}});
  // In this table the left class table starts at 10 + 8 = 18 and its first class value, that of
  // glyph 10, follows 4 bytes later at 22.
  const Bytes f2 = Classic({{2, Format2Body(6)}});
  // The left classes start at 10 + 6 + 12 = 28, so glyph 5 has byte 33. Writing 9 << 8 there sets
  // its class to 9, above the 2 classes declared, and puts 0 in the next byte, which was 0
  // already.
  const Bytes f3 = Classic({{3, Format3Body()}});
  struct Damage {
    std::string name;
    Bytes table;
    std::size_t at;
    unsigned value;
    unsigned left, right;
  };
  // Apart from the last row, each pair has a value in the undamaged table. The last uses (9, 9),
  // which format 3 does not cover, so the lookup moves past the only subtable and must stop at the
  // table's end despite the count.
  const std::vector<Damage> damages = {
      {"pair count beyond the table", f0, 10, 4, 4, 5},
      {"subtable length beyond the table", f2, 6, 0xFFFF, 10, 20},
      {"subtable length below its header", f2, 6, 3, 10, 20},
      {"left class table beyond the subtable", f2, 12, 0xFFF0, 10, 20},
      {"right class table beyond the subtable", f2, 14, 0xFFF0, 10, 20},
      {"class value beyond the subtable", f2, 10 + 8 + 4, 0xFFF0, 10, 20},
      {"class value before the array", f2, 10 + 8 + 4, 0, 10, 20},
      {"format 3 glyph count beyond its class lists", f3, 10, 0x7FFF, 5, 5},
      {"format 3 class beyond class count", f3, 10 + 6 + 12 + 5, 9 << 8, 5, 5},
      {"table count beyond the table", f3, 2, 0xFFFF, 9, 9},
  };
  // Taken by value, because the table is modified.
  for (Damage d : damages) {
    SCOPED_TRACE(d.name);
    Set16(d.table, d.at, d.value);
    EXPECT_EQ(FindKerning(d.table, static_cast<std::uint16_t>(d.left),
                          static_cast<std::uint16_t>(d.right)),
              std::nullopt);
  }
}

// More than 10922 pairs do not fit the 16-bit length field; such fonts
// exist, and their pairs must still be found.
TEST(FindKerningTest, PairCountBoundsOverlongFormat0) {
  std::vector<Pair> pairs;
  // The nested loops yield the 12000 pairs already sorted, and the value depends on the left glyph
  // only.
  for (unsigned left = 0; left < 120; ++left) {
    for (unsigned right = 0; right < 100; ++right) {
      pairs.push_back({left, right, static_cast<int>(left) - 200});
    }
  }
  const Bytes table = Classic({{0, Format0Body(pairs)}});
  // Confirms that the length really wrapped: the subtable's 72014 bytes are declared as 6478.
  ASSERT_GT(table.size(), 0x10000u);
  EXPECT_EQ(FindKerning(table, 0, 0), -200);
  // This is pair number 7742 from zero, far beyond the declared length, so it is found only if the
  // pair count sets the bound.
  EXPECT_EQ(FindKerning(table, 77, 42), 77 - 200);
  EXPECT_EQ(FindKerning(table, 119, 99), 119 - 200);
  // Right glyphs end at 99, so this key sorts after the last pair and the search runs off the
  // upper end.
  EXPECT_EQ(FindKerning(table, 119, 100), std::nullopt);
}

}  // namespace
}  // namespace text
