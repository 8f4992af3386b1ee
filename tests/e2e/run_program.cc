#include "tests/e2e/run_program.h"

#include <cctype>

namespace vorn::e2e {

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::vector<std::string>& env) {
  return RunChild(program, args, input, env, false);
}

RunResult RunProgramWithoutInput(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env) {
  return RunChild(program, args, "", env, true);
}

std::string StripLogPrefixes(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    else
      ++end;
    std::string line = text.substr(start, end - start);
    // "2026/12/15 21:10:26 " is 20 characters.
    auto digits = [&](size_t from, size_t n) {
      for (size_t i = from; i < from + n; ++i)
        if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return false;
      return true;
    };
    if (line.size() >= 20 && digits(0, 4) && line[4] == '/' && digits(5, 2) && line[7] == '/' &&
        digits(8, 2) && line[10] == ' ' && digits(11, 2) && line[13] == ':' && digits(14, 2) &&
        line[16] == ':' && digits(17, 2) && line[19] == ' ') {
      line.erase(0, 20);
    }
    out += line;
    start = end;
  }
  return out;
}

}  // namespace vorn::e2e
