// The stop for a programming error: a condition that correct calling code
// never produces (a cursor used after its transaction ended, ...). Prints
// "assertion failed: " and the reason to standard error and aborts; this is
// not a log line and no error value, since no caller could handle it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace vorn {

[[noreturn]] inline void AssertionFailed(const char* reason) {
  std::fprintf(stderr, "assertion failed: %s\n", reason);
  std::abort();
}

}  // namespace vorn
