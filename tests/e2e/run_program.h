// Runs the built program as a child process with the given arguments and
// standard input, and collects its exit status and both output streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::e2e {

struct RunResult {
  // The exit status as the parent reads it: 0 to 255 (or 128 + signal) on
  // POSIX, the whole unsigned 32-bit exit code on Windows.
  int64_t status = -1;
  std::string out;
  std::string err;
};

// What exit(-1) in the child looks like to the parent.
#ifdef _WIN32
constexpr int64_t kStatusMinusOne = 4294967295;
#else
constexpr int64_t kStatusMinusOne = 255;
#endif

// env entries "NAME=value" are added to (or replace in) the environment.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::vector<std::string>& env = {});

// As RunProgram, but the child starts with no standard input at all: a
// closed descriptor 0 on POSIX, no input handle on Windows.
RunResult RunProgramWithoutInput(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {});

// Both of the above, one source file per platform: no_input starts the
// child without standard input, else it gets `input` through a pipe.
RunResult RunChild(const std::string& program, const std::vector<std::string>& args,
                   const std::string& input, const std::vector<std::string>& env, bool no_input);

#ifndef _WIN32
// Bounds that end a child run away rather than let it hang the test or
// swap: CPU seconds (SIGXCPU), and memory in MiB (the address space; in a
// build under AddressSanitizer, whose shadow takes terabytes of address
// space, its resident-set bound instead).
struct ChildLimits {
  int cpu_seconds = 0;
  uint64_t memory_mib = 0;
};
RunResult RunProgramLimited(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input, const std::vector<std::string>& env,
                            const ChildLimits& limits);
#endif

// Removes the "YYYY/MM/DD HH:MM:SS " prefix from every line that has one.
std::string StripLogPrefixes(const std::string& text);

}  // namespace vorn::e2e
