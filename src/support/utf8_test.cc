#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace support {
namespace {

struct Utf8Case {
  std::string_view text;
  bool valid;
};

const Utf8Case kCases[] = {
    {"", true},
    {"plain ascii text, long enough for whole words", true},
    {"1:2\n\xE2\x80\xA2 bullet after a whole word of ascii", true},
    {"\xC2\xB5", true},
    {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
    {"\xED\x9F\xBF", true},      // U+D7FF, just below the surrogates
    {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true},
    {"\xC0\xAF", false},          // overlong '/'
    {"\xC1\xBF", false},          // overlong two-byte form, highest lead
    {"\xE0\x9F\xBF", false},      // overlong three-byte form
    {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
    {"\xED\xA0\x80", false},      // surrogate U+D800
    {"\xF4\x90\x80\x80", false},  // U+110000
    {"\xF5\x80\x80\x80", false},  // a lead byte past U+10FFFF
    {"\x80", false},
    {"abc\xE2\x80", false},  // cut short at the very end
    {"abcdefgh\xFF", false},
    {"\xF0\x9F\x98", false},
    {"\xE2\x80"
     "A",
     false},  // cut short by a plain character
};

// Whatever point the bytes are cut into two arrivals at, the verdict is the
// one on the whole text.
TEST(Utf8Check, GivesTheWholeTextsVerdictWhereverItIsCut) {
  for (const auto& c : kCases) {
    Utf8Check whole;
    EXPECT_EQ(whole.Extend(c.text) && whole.Complete(c.text), c.valid)
        << testing::PrintToString(std::string(c.text));
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      Utf8Check check;
      const bool valid = check.Extend(c.text.substr(0, cut)) &&
                         check.Extend(c.text) && check.Complete(c.text);
      EXPECT_EQ(valid, c.valid)
          << testing::PrintToString(std::string(c.text)) << " cut at " << cut;
    }
  }
}

// A reader that lets go of every whole sequence after each arrival, keeping
// only a sequence cut short, gets the same verdict.
TEST(Utf8Check, KeepsItsVerdictWhenTheWholeSequencesAreDropped) {
  for (const auto& c : kCases) {
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      Utf8Check check;
      const std::string_view head = c.text.substr(0, cut);
      bool valid = check.Extend(head);
      if (valid) {
        const std::size_t dropped = check.whole();
        EXPECT_LE(dropped, head.size());
        check.Drop(dropped);
        const std::string_view rest = c.text.substr(dropped);
        valid = check.Extend(rest) && check.Complete(rest);
      }
      EXPECT_EQ(valid, c.valid)
          << testing::PrintToString(std::string(c.text)) << " cut at " << cut;
    }
  }
}

// A sequence that the bytes so far end inside is no failure yet, only not
// complete; a byte that no continuation can mend fails at once.
TEST(Utf8Check, FailsOnlyWhereNoContinuationCanMendTheBytes) {
  struct Arrival {
    std::string_view so_far;
    bool can_go_on;
    bool complete;
  };
  const Arrival arrivals[] = {
      {"ab", true, true},
      {"ab\xF0", true, false},
      {"ab\xF0\x9F\x98", true, false},
      {"ab\xF0\x9F\x98\x80", true, true},
      {"ab\xF0\x9F\x98\x80\xED", true, false},
      {"ab\xF0\x9F\x98\x80\xED\xA0", false, false},  // a surrogate
  };
  Utf8Check check;
  for (const auto& a : arrivals) {
    const std::string shown = testing::PrintToString(std::string(a.so_far));
    ASSERT_EQ(check.Extend(a.so_far), a.can_go_on) << shown;
    if (a.can_go_on) {
      EXPECT_EQ(check.Complete(a.so_far), a.complete) << shown;
    }
  }
  Utf8Check fresh;
  EXPECT_FALSE(fresh.Extend("\xFF"));
  Utf8Check lead;
  EXPECT_FALSE(lead.Extend("\xC3\xC3"));
}

}  // namespace
}  // namespace support
