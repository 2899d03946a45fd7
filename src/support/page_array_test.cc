#include "support/page_array.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace support
