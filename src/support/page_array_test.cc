#include "support/page_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace support {
namespace {

std::vector<std::uint64_t> Values(const PageArray<std::uint64_t>& array) {
  return {array.view().begin(), array.view().end()};
}

// The reader counts what a growth takes before it grows: the room that
// CapacityFor promises must be what Reserve makes, and appends within it
// must take nothing more, across many growths.
TEST(PageArray, GrowsAsPromisedAndKeepsItsValues) {
  PageArray<std::uint64_t> array;
  std::vector<std::uint64_t> expected;
  std::size_t growths = 0;
  for (std::uint64_t i = 0; i < 300000; i += 7) {
    const std::size_t more = i % 5 + 1;
    const std::size_t promised = array.CapacityFor(more);
    const std::size_t before = array.capacity();
    array.Reserve(more);
    ASSERT_EQ(array.capacity(), promised) << i;
    ASSERT_GE(array.capacity(), array.size() + more) << i;
    ASSERT_EQ(array.capacity_bytes() % 4096, 0U) << i;
    growths += array.capacity() != before;
    for (std::size_t k = 0; k < more; ++k) {
      array.push_back(i + k);
      expected.push_back(i + k);
    }
    ASSERT_EQ(array.capacity(), promised) << i;
  }
  EXPECT_GT(growths, 10U);
  EXPECT_EQ(Values(array), expected);
  // A quarter more at each growth, so the room left is at most that.
  EXPECT_LE(array.capacity(), expected.size() + expected.size() / 4 + 512);
}

TEST(PageArray, CopiesAndMovesOwnTheirValues) {
  PageArray<std::uint64_t> array;
  for (std::uint64_t i = 0; i < 5000; ++i) array.push_back(i * i);
  PageArray<std::uint64_t> copy = array;
  copy.push_back(1);
  EXPECT_EQ(copy.size(), array.size() + 1);
  EXPECT_EQ(Values(array).back(), 4999U * 4999U);
  copy = array;
  EXPECT_EQ(Values(copy), Values(array));
  const std::vector<std::uint64_t> before = Values(array);
  PageArray<std::uint64_t> moved = std::move(array);
  EXPECT_EQ(Values(moved), before);
  EXPECT_TRUE(array.empty());  // NOLINT(bugprone-use-after-move)
  moved.SetSize(3);
  EXPECT_EQ(Values(moved), (std::vector<std::uint64_t>{0, 1, 4}));
  moved.Release();
  EXPECT_EQ(moved.capacity(), 0U);
}

// A reader forgets what lies behind it a mebibyte at a time: the values
// before the last whole step read as zero, every later one as written, and
// a copy or a move carries on from where the array stood.
TEST(PageArray, ForgetsWholeStepsBehindTheReader) {
  constexpr std::size_t kStep = PageArray<std::uint64_t>::kForgetBytes / 8;
  PageArray<std::uint64_t> array;
  for (std::uint64_t i = 0; i < 3 * kStep + 100; ++i) array.push_back(i + 1);
  const struct {
    std::size_t reader;
    std::size_t zeros;
  } cases[] = {
      {0, 0},
      {kStep - 1, 0},
      {kStep, kStep},
      {kStep + 5, kStep},
      {3 * kStep + 99, 3 * kStep},
      {kStep, 3 * kStep},
  };
  for (const auto& c : cases) {
    array.ForgetBefore(c.reader);
    const std::vector<std::uint64_t> values = Values(array);
    ASSERT_EQ(values.size(), 3 * kStep + 100) << c.reader;
    const auto first_kept = std::find_if(
        values.begin(), values.end(), [](std::uint64_t v) { return v != 0; });
    EXPECT_EQ(static_cast<std::size_t>(first_kept - values.begin()), c.zeros)
        << c.reader;
    for (std::size_t i = c.zeros; i < values.size(); ++i) {
      ASSERT_EQ(values[i], i + 1) << c.reader << " at " << i;
    }
  }
  // Values copied in over forgotten ones are held again, and go when the
  // reader passes them again.
  PageArray<std::uint64_t> fresh;
  for (std::uint64_t i = 0; i < 2 * kStep; ++i) fresh.push_back(i + 1);
  array = fresh;
  EXPECT_EQ(array[0], 1U);
  array.ForgetBefore(kStep);
  EXPECT_EQ(array[0], 0U);
  EXPECT_EQ(array[kStep], kStep + 1);
}

// An array cut short gives back the pages past its last value: those values
// read as zero when the size grows again, the ones on the last page kept
// stay, and new values go where the old ones were.
TEST(PageArray, ForgetsThePagesPastItsEnd) {
  constexpr std::size_t kPerPage = 4096 / sizeof(std::uint64_t);
  const struct {
    std::size_t kept;
    std::size_t held;  // values still read as written
  } cases[] = {
      {0, 0},
      {1, kPerPage},
      {kPerPage, kPerPage},
      {kPerPage + 1, 2 * kPerPage},
      {10 * kPerPage, 10 * kPerPage},
  };
  for (const auto& c : cases) {
    PageArray<std::uint64_t> array;
    const std::size_t count = 10 * kPerPage + 3;
    for (std::uint64_t i = 0; i < count; ++i) array.push_back(i + 1);
    array.SetSize(c.kept);
    array.ForgetPastEnd();
    array.SetSize(count);
    const std::vector<std::uint64_t> values = Values(array);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(values[i], i < c.held ? i + 1 : 0) << c.kept << " at " << i;
    }
    array.SetSize(c.kept);
    array.push_back(7);
    EXPECT_EQ(array[c.kept], 7U) << c.kept;
  }
}

}  // namespace
}  // namespace support
