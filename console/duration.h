// Text form of a duration given in nanoseconds: 0s, 17ns, 1.5µs, 250ms,
// 1.5s, 2m5s, 1h0m0s, 1h2m3.5s; negative durations carry a leading "-".
#pragma once

#include <cstdint>
#include <string>

namespace vorn::console {

std::string FormatDuration(int64_t ns);

}  // namespace vorn::console
