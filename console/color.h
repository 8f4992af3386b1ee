// Terminal colours: ECMA-48 SGR attributes wrapped around a text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::console {

// Whether colour is on: off when NO_COLOR is present (any value), when
// TERM is "dumb", or when standard output is not a console. Decided once.
bool ColorEnabled();
// For tests: force the decision (nullopt-like reset with Reset()).
void SetColorEnabledForTest(bool on);

class ColorFormatter {
 public:
  explicit ColorFormatter(std::vector<int> attributes) : attrs_(std::move(attributes)) {}
  // ESC[a;b;cm text ESC[0m, or text unchanged when colour is off.
  std::string operator()(std::string_view text) const;

 private:
  std::vector<int> attrs_;
};

inline const ColorFormatter& HeaderColor() {
  static const ColorFormatter f({32, 4});
  return f;
}
inline const ColorFormatter& FirstColumnColor() {
  static const ColorFormatter f({33});
  return f;
}

// Whether standard output is a console (a terminal; on Windows also a
// Cygwin/MSYS pseudo-terminal pipe).
bool StdoutIsConsole();
bool StdinIsTerminal();

}  // namespace vorn::console
