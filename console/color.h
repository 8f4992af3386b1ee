// Terminal colours: ECMA-48 SGR attributes wrapped around a text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::console {

// Whether colour is on: off when NO_COLOR is present (any value), when
// TERM is "dumb", or when standard output is not a console. Decided once.
bool ColorEnabled();
// The user's choice (the command line's --color): Auto follows the rules
// above; Always and Never override them, NO_COLOR included.
enum class ColorChoice { Auto, Always, Never };
void ChooseColor(ColorChoice choice);

// For tests: force the decision, or forget it so that the next call of
// ColorEnabled() decides afresh from the environment.
void SetColorEnabledForTest(bool on);
void ResetColorForTest();
// The decision itself, from the environment and the console test.
bool DecideColor();

class ColorFormatter {
 public:
  explicit ColorFormatter(std::vector<int> attributes) : attrs_(std::move(attributes)) {}
  // ESC[a;b;cm text ESC[0m, or text unchanged when colour is off.
  std::string operator()(std::string_view text) const;
  // The same, appended to out (no temporary string).
  void AppendTo(std::string& out, std::string_view text) const;
  // What goes before and after the text: empty when colour is off.
  std::string Open() const;
  std::string Close() const;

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

}  // namespace vorn::console
