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
    ASSERT_FALSE(seen.Insert(i % 2 == 0 ? i : Fingerprint(i))) << i;
  }
  for (std::uint64_t i = 1; i <= kCount; ++i) {
    ASSERT_TRUE(seen.Insert(i % 2 == 0 ? i : Fingerprint(i))) << i;
  }
}

// Memory stays bounded: past its most slots (786 432 fingerprints fill 3/4
// of 2^20) the set starts again, and a forgotten fingerprint is new once
// more; Clear forgets at once.
TEST_F(SeenSetTest, ForgetsWhenFullOrCleared) {
  SeenSet seen;
  constexpr std::uint64_t kFill = 786432;
  for (std::uint64_t i = 1; i <= kFill; ++i) {
    ASSERT_FALSE(seen.Insert(Fingerprint(i))) << i;
  }
  EXPECT_FALSE(seen.Insert(Fingerprint(kFill + 1)));
  EXPECT_FALSE(seen.Insert(Fingerprint(1))) << "kept past its bound";
  EXPECT_TRUE(seen.Insert(Fingerprint(kFill + 1)));
  seen.Clear();
  EXPECT_FALSE(seen.Insert(Fingerprint(kFill + 1)));
  EXPECT_TRUE(seen.Insert(Fingerprint(kFill + 1)));
}

TEST_F(SeenSetTest, ZeroCountsAsOneAndNeverEmptiesASlot) {
  SeenSet seen;
  EXPECT_FALSE(seen.Insert(0));
  EXPECT_TRUE(seen.Insert(1));
  EXPECT_TRUE(seen.Insert(0));
  EXPECT_NE(Fingerprint(0), 0u);
}

}  // namespace
}  // namespace picture
