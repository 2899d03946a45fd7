#include "picture/seen_set.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "picture/test_support.h"

namespace picture {
namespace {

class SeenSetTest : public testing::TempDirTest {};

// Enough fingerprints for the table to grow many times, clustered ones
// among them: each is new the first time and known every time after.
TEST_F(SeenSetTest, KnowsEveryFingerprintAfterItsFirstTime) {
  SeenSet seen;
  constexpr std::uint64_t kCount = 100000;
  for (std::uint64_t i = 1; i <= kCount; ++i) {
    ASSERT_FALSE(seen.SeenBefore(i % 2 == 0 ? i : Fingerprint(i))) << i;
  }
  for (std::uint64_t i = 1; i <= kCount; ++i) {
    ASSERT_TRUE(seen.SeenBefore(i % 2 == 0 ? i : Fingerprint(i))) << i;
  }
}

// Memory stays bounded: after millions of fingerprints the set has
// forgotten the early ones, which then count as new, while it still knows
// the latest; Clear forgets at once.
TEST_F(SeenSetTest, ForgetsPastItsBoundOrWhenCleared) {
  SeenSet seen;
  constexpr std::uint64_t kMany = 4'000'000;
  for (std::uint64_t i = 1; i <= kMany; ++i) {
    ASSERT_FALSE(seen.SeenBefore(Fingerprint(i))) << i;
  }
  EXPECT_TRUE(seen.SeenBefore(Fingerprint(kMany)));
  EXPECT_FALSE(seen.SeenBefore(Fingerprint(1))) << "kept without bound";
  seen.Clear();
  EXPECT_FALSE(seen.SeenBefore(Fingerprint(kMany)));
  EXPECT_TRUE(seen.SeenBefore(Fingerprint(kMany)));
}

TEST_F(SeenSetTest, ZeroCountsAsOneAndNeverEmptiesASlot) {
  SeenSet seen;
  EXPECT_FALSE(seen.SeenBefore(0));
  EXPECT_TRUE(seen.SeenBefore(1));
  EXPECT_TRUE(seen.SeenBefore(0));
}

// The finaliser maps 0 to 0 and is one to one, so the one value it would
// take to 0 is the one its first step takes to 0; a fingerprint of 0 would
// mark an empty slot.
TEST(FingerprintTest, NeverZero) {
  constexpr std::uint64_t kGoesToZero = 0 - std::uint64_t{0x9e3779b97f4a7c15U};
  EXPECT_NE(Fingerprint(kGoesToZero), 0u);
}

}  // namespace
}  // namespace picture
