/*
 * Drives one LabelCache through its whole life: it keeps a table of near-alike texts, reads them
 * back, fills the cache past its limit, then clears and reuses it. The steps build on each other,
 * since the labels from the table count towards the limit.
 */
#include "picture/label_cache.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "picture/record.h"

namespace picture {
namespace {

// Labels told apart by their text and by how far they were laid out,
// bytes that only look alike included; texts beyond its bytes or its count
// are not kept, while those kept stay; Clear forgets them all.
TEST(LabelCacheTest, FindsWhatWasKeptForTheSameTextAndReachOnly) {
  Record record;
  LabelCache cache;
  const std::string longest(LabelCache::kMostBytes, '9');
  const std::string too_long(LabelCache::kMostBytes + 1, '9');
  // "7" and "7\0" differ only in size, as a slot's unused bytes are zero too; the empty text has
  // size 0, which must not pass for a free slot.
  const struct {
    std::string text;
    int visible_right;
    bool kept;
  } cases[] = {
      {"7", 700, true},
      {"7", 20, true},
      {"17", 700, true},
      {"71", 700, true},
      {std::string("7\0", 2), 700, true},
      {"", 700, true},
      {"12345678", 700, true},
      {"123456789", 700, true},
      {longest, 700, true},
      {too_long, 700, false},
  };
  std::vector<Record::Label> labels;
  for (const auto& c : cases) {
    // Looking first meets Keep's precondition, and the first round searches a cache without slots.
    ASSERT_EQ(cache.Find(c.text, c.visible_right), std::nullopt) << c.text;
    labels.push_back(record.AddLabel({}));
    cache.Keep(c.text, c.visible_right, labels.back());
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text + " at " +
                 std::to_string(cases[i].visible_right));
    const auto found = cache.Find(cases[i].text, cases[i].visible_right);
    if (cases[i].kept) {
      EXPECT_EQ(found, labels[i]);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
  // The reach must match exactly: one pixel less than a kept 700 finds nothing.
  EXPECT_EQ(cache.Find("7", 699), std::nullopt);

  std::size_t kept = 0;
  for (const auto& c : cases) kept += c.kept;
  // Nine labels are kept already, so n runs to 16384 and the last ten texts find no room.
  for (std::size_t n = 0; kept + n < LabelCache::kMostLabels + 10; ++n) {
    cache.Keep(std::to_string(n + 1000), 700, record.AddLabel({}));
  }
  EXPECT_EQ(cache.Find("7", 20), labels[1]);
  EXPECT_NE(cache.Find("1000", 700), std::nullopt);
  // With nine kept before, the last to fit is n = 16374, text "17374"; "17375" is the first
  // refused.
  const std::string last =
      std::to_string(LabelCache::kMostLabels - kept - 1 + 1000);
  EXPECT_NE(cache.Find(last, 700), std::nullopt) << last;
  const std::string first_left_out =
      std::to_string(LabelCache::kMostLabels - kept + 1000);
  EXPECT_EQ(cache.Find(first_left_out, 700), std::nullopt) << first_left_out;

  cache.Clear();
  EXPECT_EQ(cache.Find("7", 700), std::nullopt);
  // A label other than the one "7" had before shows that the answer comes from this Keep.
  cache.Keep("7", 700, labels[2]);
  EXPECT_EQ(cache.Find("7", 700), labels[2]);
}

}  // namespace
}  // namespace picture
