#include "console/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::console {
namespace {

// A text escaped in pieces must come out as the whole text escaped, wherever
// the pieces are cut: above all between the two bytes of a C1 control.
TEST(TerminalSafePiecesTest, JoinToTheWholeTextEscaped) {
  const std::string texts[] = {
      "plain",
      "a\xC2\x85z",          // C1 control (next line)
      "\xC2\x9B" "2J",       // C1 control sequence introducer
      "\xC2\xA0 kept",       // no-break space: no control
      "end\xC2",             // a lone C2 at the very end
      "\xC2\xC2\x85",        // C2 before a C1 control
      "tab\there\nline\x1b[31m\x7f",
  };
  for (bool keep : {true, false}) {
    for (const std::string& text : texts) {
      const std::string whole = TerminalSafe(text, keep);
      for (size_t a = 0; a <= text.size(); ++a) {
        for (size_t b = a; b <= text.size(); ++b) {
          TerminalSafePieces pieces(keep);
          std::string joined = pieces.Take(std::string_view(text).substr(0, a));
          joined += pieces.Take(std::string_view(text).substr(a, b - a));
          joined += pieces.Take(std::string_view(text).substr(b));
          joined += pieces.Finish();
          EXPECT_EQ(joined, whole) << keep << " '" << text << "' cut at " << a << ", " << b;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::console
