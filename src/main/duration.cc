/*
 * Splits a clock difference into seconds and nanoseconds, then prints it exactly, using integer
 * arithmetic alone so that no digit is rounded.
 */
#include "main/duration.h"

#include <string>

namespace runner {
namespace {

// "." and the fraction in `digits` places without its trailing zeros, or
// nothing when the fraction is zero.
void AppendFraction(std::string& out, std::uint32_t fraction, int digits) {
  if (fraction == 0) return;
  std::string text(static_cast<std::size_t>(digits), '0');
  // Filling from the right keeps the zeros that give the fraction its place value: 45 in six
  // places becomes 000045, while 500000 is trimmed to 5.
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  text.erase(text.find_last_not_of('0') + 1);
  out += '.';
  out += text;
}

}  // namespace

Elapsed ToElapsed(std::chrono::nanoseconds difference) {
  // Must come before the cast, which would turn a negative count into a huge unsigned one.
  if (difference.count() <= 0) return {};
  const auto count = static_cast<std::uint64_t>(difference.count());
  return {count / 1'000'000'000,
          static_cast<std::uint32_t>(count % 1'000'000'000)};
}

std::string FormatDuration(Elapsed elapsed) {
  std::string text;
  if (elapsed.seconds > 0) {
    text = std::to_string(elapsed.seconds);
    AppendFraction(text, elapsed.nanos, 9);
    return text + "s";
  }
  // Seconds are zero from here on, so the nanoseconds alone choose the unit: 12345 splits into 12
  // and 345, giving 12.345 with the micro sign.
  const std::uint32_t nanos = elapsed.nanos;
  if (nanos >= 1'000'000) {
    text = std::to_string(nanos / 1'000'000);
    AppendFraction(text, nanos % 1'000'000, 6);
    return text + "ms";
  }
  if (nanos >= 1'000) {
    text = std::to_string(nanos / 1'000);
    AppendFraction(text, nanos % 1'000, 3);
    return text + "\xC2\xB5s";
  }
  return std::to_string(nanos) + "ns";
}

}  // namespace runner
