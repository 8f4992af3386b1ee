// A whole file's bytes, for tests that look at what was written: empty
// when the file cannot be read (the test's own expectations then fail).
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace vorn::tests {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vorn::tests
