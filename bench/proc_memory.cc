#include "bench/proc_memory.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorn::bench {

namespace {

// The kB figure of a "Name:   1234 kB" line, in bytes.
uint64_t KbField(const std::string& line) {
  std::istringstream in(line.substr(line.find(':') + 1));
  uint64_t kb = 0;
  in >> kb;
  return kb * 1024;
}

}  // namespace

MemoryFigures ReadMemory(const std::string& path) {
  MemoryFigures m;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) m.peak_rss = KbField(line);
  }
  std::error_code ec;
  const std::string target = std::filesystem::canonical(path, ec).string();
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    // Mapping header lines start with an address range "lo-hi perms ...".
    const size_t dash = line.find('-');
    const bool header =
        dash != std::string::npos && line.find(' ') > dash && line.find(':') > line.find(' ');
    if (header) {
      inside = !target.empty() && line.size() >= target.size() &&
               line.compare(line.size() - target.size(), target.size(), target) == 0;
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      m.mapped_rss += KbField(line);
    }
  }
  return m;
}

}  // namespace vorn::bench
