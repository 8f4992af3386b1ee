// Memory figures of the running process from /proc (Linux).
#pragma once

#include <cstdint>
#include <string>

namespace vorn::bench {

struct MemoryFigures {
  uint64_t peak_rss = 0;    // VmHWM: the most resident memory so far
  uint64_t mapped_rss = 0;  // resident pages of the mappings of one file
};

// Peak resident memory, and the resident part of every mapping of `path`
// (the store's read-only mapping of the database file).
MemoryFigures ReadMemory(const std::string& path);

}  // namespace vorn::bench
