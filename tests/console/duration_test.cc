/*
 * Compares the text FormatDuration makes from a count of nanoseconds with a table running from
 * zero through each unit to both ends of int64_t.
 */
#include "console/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorn::console {
namespace {

TEST(FormatDurationTest, Cases) {
  struct Case {
    int64_t ns;
    const char* want;
  };
  // One second in nanoseconds. For example, 3723 * s + s / 2 is 3600 + 120 + 3.5 seconds, hence
  // 1h2m3.5s.
  const int64_t s = 1'000'000'000;
  const Case cases[] = {
      {0, "0s"},
      {17, "17ns"},
      {999, "999ns"},
      {1000, "1\u00b5s"},
      {1500, "1.5\u00b5s"},
      {1234567, "1.234567ms"},
      {250'000'000, "250ms"},
      {999'999'999, "999.999999ms"},
      {s, "1s"},
      {s + s / 2, "1.5s"},
      {s + 1, "1.000000001s"},
      {59 * s, "59s"},
      {60 * s, "1m0s"},
      {125 * s, "2m5s"},
      {3600 * s, "1h0m0s"},
      {3723 * s + s / 2, "1h2m3.5s"},
      {3600 * s + 7, "1h0m0.000000007s"},
      {-1500, "-1.5\u00b5s"},
      {-125 * s, "-2m5s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.ns), c.want) << c.ns;
}

}  // namespace
}  // namespace vorn::console
