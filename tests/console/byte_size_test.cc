#include "console/byte_size.h"

#include <gtest/gtest.h>

namespace vorn::console {
namespace {

TEST(ByteSize, UnitsAndRounding) {
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048524, "1023.9 KiB"},
      {1048525, "1.0 MiB"},  // would round to 1024.0 KiB
      {70680576, "67.4 MiB"},
      {uint64_t{1} << 30, "1.0 GiB"},
      {uint64_t{5} << 40, "5.0 TiB"},
      {~uint64_t{0}, "16.0 EiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace vorn::console
