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
      "a\xC2\x85z",  // C1 control (next line)
      "\xC2\x9B"
      "2J",             // C1 control sequence introducer
      "\xC2\xA0 kept",  // no-break space: no control
      "end\xC2",        // a lone C2 at the very end
      "\xC2\xC2\x85",   // C2 before a C1 control
      "tab\there\nline\x1b[31m\x7f",
      "\xFE\xFFkey",                    // never UTF-8
      "\xE2\x82\xAC \xF0\x9F\x98\x80",  // euro sign, emoji: split anywhere
      "cut\xE2\x82",                    // an unfinished sequence at the end
      "\xE2\x82x\xF0\x9F",              // unfinished sequences in the middle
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

// On a terminal every byte outside valid UTF-8 is escaped like a control
// character; valid text is kept byte for byte.
TEST(TerminalSafeTest, EscapesWhatIsNotValidUtf8) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"\xFE\xFF", "\\xfe\\xff"},
      {"a\xC3", "a\\xc3"},                         // lead byte without its end
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // kept
      {"\xC0\xAF", "\\xc0\\xaf"},                  // overlong
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},         // a surrogate
      {"\x80x", "\\x80x"},                         // a lone continuation byte
      {"\xC2\x85", "\\u0085"},                     // C1 control, as before
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},    // emoji kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafe(c.text, false), c.shown) << c.text;
    EXPECT_EQ(HasControlCharacters(c.text, false), std::string(c.text) != c.shown) << c.text;
  }
}

}  // namespace
}  // namespace vorn::console
