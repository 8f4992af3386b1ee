// Text form of a byte count for people: "0 B", "512 B", then one decimal in
// the binary unit that keeps the figure below 1024 ("1.0 KiB", "67.4 MiB",
// "1.0 GiB"), up to EiB.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::console {

std::string FormatByteSize(uint64_t bytes);

}  // namespace vorn::console
