// Runs the built program as a child process with the given arguments and
// standard input, and collects its exit status and both output streams.
#pragma once

#include <string>
#include <vector>

namespace vorn::e2e {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// env entries "NAME=value" are added to (or replace in) the environment.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::vector<std::string>& env = {});

// Removes the "YYYY/MM/DD HH:MM:SS " prefix from every line that has one.
std::string StripLogPrefixes(const std::string& text);

}  // namespace vorn::e2e
