// Shapes of the benchmark databases, shared by the generator and the
// benchmarks so that both agree on bucket and key names.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::bench {

// The 1,000,000-key file holds its keys in this bucket under the root.
inline constexpr const char* kKeysBucket = "data";

// Key i of the big bucket: one of 26 words (so typed letters narrow the
// completion like real names do), a dash and a 7-digit number.
std::string KeyName(uint64_t i);

}  // namespace vorn::bench
