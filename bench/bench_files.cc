#include "bench/bench_files.h"

#include <cstdio>

namespace vorn::bench {

std::string KeyName(uint64_t i) {
  static const char* const kWords[26] = {
      "alpha",  "bravo", "charlie", "delta",  "echo",     "foxtrot", "golf",   "hotel",  "india",
      "juliet", "kilo",  "lima",    "mike",   "november", "oscar",   "papa",   "quebec", "romeo",
      "sierra", "tango", "uniform", "victor", "whiskey",  "xray",    "yankee", "zulu"};
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%s-%07llu", kWords[i % 26],
                              static_cast<unsigned long long>(i));
  return std::string(buf, size_t(n));
}

}  // namespace vorn::bench
