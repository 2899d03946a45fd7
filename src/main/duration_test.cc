/*
 * Checks the duration text on both sides of each unit change, and the layout of the stop
 * diagnostic.
 */
#include "main/duration.h"

#include <gtest/gtest.h>

#include "main/stop.h"

namespace runner {
namespace {

TEST(FormatDuration, ExactInTheLargestFittingUnit) {
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "0ns"},
      {250, "250ns"},
      {999, "999ns"},
      {1'000, "1\xC2\xB5s"},
      {12'345, "12.345\xC2\xB5s"},
      {999'999, "999.999\xC2\xB5s"},
      {1'500'000, "1.5ms"},
      {1'234'567, "1.234567ms"},
      {100'000'100, "100.0001ms"},
      {999'999'999, "999.999999ms"},
      {2'000'000'000, "2s"},
      {1'000'000'001, "1.000000001s"},
      {3'120'000'000, "3.12s"},
      {-5, "0ns"},
  };
  // Going through ToElapsed tests the split along with the text, including -5 clamped to zero.
  for (const auto& [nanos, text] : cases) {
    EXPECT_EQ(FormatDuration(ToElapsed(std::chrono::nanoseconds(nanos))), text)
        << nanos;
  }
  // Built directly, as a signed 64-bit nanosecond count cannot reach this many seconds. The 10
  // nanoseconds pad to 000000010 and lose only the last zero.
  EXPECT_EQ(FormatDuration({18446744073709551615ULL, 10}),
            "18446744073709551615.00000001s");
}

TEST(StopDiagnostic, EmptyLineThenRepositoryRelativeLocationThenMessage) {
  // Captured once, so the expected line number follows this statement when the file is edited.
  const auto where = std::source_location::current();
  const std::string text = StopDiagnostic("boom", where);
  EXPECT_EQ(text, "\nloopcheck stopped at src/main/duration_test.cc:" +
                      std::to_string(where.line()) + ":\nboom\n");
}

}  // namespace
}  // namespace runner
