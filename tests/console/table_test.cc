#include "console/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/color.h"
#include "console/output.h"

namespace vorn::console {
namespace {

// Spaces shown as "·" so expected layouts can be read.
std::string Dots(std::string s) {
  // Works byte by byte and replaces only the space, so multi-byte text passes through unchanged.
  std::string out;
  for (char c : s) out += c == ' ' ? std::string("\u00b7") : std::string(1, c);
  return out;
}

// The widest cells are "host", "string" and "Value", so with two spaces of padding the columns are
// 4 + 2 = 6, 6 + 2 = 8 and 5 + 2 = 7 wide.
Table Listing() {
  Table t({"Key", "Type", "Value"});
  t.SetHeaderFormatter(HeaderColor());
  t.SetFirstColumnFormatter(FirstColumnColor());
  t.AddRow({"host", "string", "a"});
  t.AddRow({"sub", "Bucket", "..."});
  return t;
}

class TableTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetColorForTest(); }
};

TEST_F(TableTest, PlainLayoutPadsEveryCell) {
  SetColorEnabledForTest(false);
  EXPECT_EQ(Dots(Listing().Render()),
            "Key\u00b7\u00b7\u00b7Type\u00b7\u00b7\u00b7\u00b7Value\u00b7\u00b7\n"
            "host\u00b7\u00b7string\u00b7\u00b7a\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\n"
            "sub\u00b7\u00b7\u00b7Bucket\u00b7\u00b7...\u00b7\u00b7\u00b7\u00b7\n");
}

TEST_F(TableTest, ColouredLayoutResetsAfterLineEndAndAfterPadding) {
  SetColorEnabledForTest(true);
  // The header's reset follows the line feed because its formatter gets the whole line; the first
  // cell's reset follows its padding. Escape bytes add no width: "host" is still padded to 6.
  EXPECT_EQ(Listing().Render(),
            "\x1b[32;4mKey   Type    Value  \n\x1b[0m"
            "\x1b[33mhost  \x1b[0mstring  a      \n"
            "\x1b[33msub   \x1b[0mBucket  ...    \n");
}

TEST_F(TableTest, CustomFormattersSeeWholeHeaderLineAndPaddedFirstCell) {
  // Declared before the table because both lambdas hold it by reference and fill it during Render.
  std::vector<std::string> seen;
  Table t({"A", "B"});
  t.SetHeaderFormatter([&](std::string_view s) {
    seen.emplace_back(s);
    return "<" + std::string(s) + ">";
  });
  t.SetFirstColumnFormatter([&](std::string_view s) {
    seen.emplace_back(s);
    return "[" + std::string(s) + "]";
  });
  t.AddRow({"xyz", "1"});
  EXPECT_EQ(t.Render(), "<A    B  \n>[xyz  ]1  \n");
  EXPECT_EQ(seen, (std::vector<std::string>{"A    B  \n", "xyz  "}));
}

TEST_F(TableTest, WithoutRowsPrintsHeaderAlone) {
  Table t({"Key", "Type", "Value"});
  EXPECT_EQ(t.Render(), "Key  Type  Value  \n");
  EXPECT_EQ(t.RowCount(), 0u);
}

TEST_F(TableTest, ExtraValuesDroppedMissingOnesEmpty) {
  Table t({"A", "B", "C"});
  t.AddRow({"1"});
  // The fourth value is dropped before widths are taken, so each column stays 1 + 2 = 3 wide, and
  // the row with two missing values is "1" and 8 spaces.
  t.AddRow({"1", "2", "3", "a much longer value that must not widen anything"});
  EXPECT_EQ(t.Render(),
            "A  B  C  \n"
            "1        \n"
            "1  2  3  \n");
  EXPECT_EQ(t.RowCount(), 2u);
}

TEST_F(TableTest, WidthCountsCodePointsNotBytes) {
  std::string key;
  for (int i = 0; i < 20; ++i) key += "\u00e9";  // 20 code points, 40 bytes
  ASSERT_EQ(key.size(), 40u);
  Table t({"Key", "V"});
  t.AddRow({key, "x"});
  t.AddRow({"\xff\xfe", "y"});  // two invalid bytes: width 2
  const std::string out = t.Render();
  EXPECT_EQ(out, "Key" + std::string(19, ' ') + "V  \n" +  //
                     key + "  x  \n" +                     //
                     "\xff\xfe" + std::string(20, ' ') + "y  \n");
}

TEST(WidthOfTest, StrictUtf8) {
  struct Case {
    std::string text;
    size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"host", 4},
      {"\u00e9", 1},            // 2 bytes
      {"\u20ac", 1},            // 3 bytes
      {"\U0001F600", 1},        // 4 bytes
      {"\xc2\x80", 1},          // smallest 2-byte form
      {"\xe0\xa0\x80", 1},      // smallest 3-byte form
      {"\xf0\x90\x80\x80", 1},  // smallest 4-byte form
      {"\xf4\x8f\xbf\xbf", 1},  // U+10FFFF
      {"\xff", 1},
      {"\x80", 1},              // stray continuation byte
      {"\xc0\xaf", 2},          // overlong '/'
      {"\xc1\xbf", 2},          // overlong
      {"\xe0\x80\xaf", 3},      // overlong 3-byte
      {"\xf0\x80\x80\xaf", 4},  // overlong 4-byte
      {"\xed\xa0\x80", 3},      // surrogate U+D800
      {"\xed\x9f\xbf", 1},      // U+D7FF, just below the surrogates
      {"\xf4\x90\x80\x80", 4},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 4},
      {"\xe2\x82", 2},  // truncated at the end
      {"\xe2\x82"
       "A",
       3},  // cut short by an ASCII byte
      {"a\xe2\x82\xac"
       "b\xff",
       4},
      {"12345678", 8},  // whole words of ASCII
      {"1234567\u00e9"
       "12345678",
       16},  // a sequence across a word's end
      {"12345678\xff"
       "1234567"
       "\xc3",
       17},  // invalid bytes after ASCII words
  };
  for (const auto& c : cases) EXPECT_EQ(WidthOf(c.text), c.want) << testing::PrintToString(c.text);
}

TEST_F(TableTest, PrintWritesTheTableToStandardOutputInOnePiece) {
  SetColorEnabledForTest(false);
  Capture cap;
  Listing().Print();
  EXPECT_EQ(cap.interleaved(), "1:" + Listing().Render());
  EXPECT_EQ(cap.err(), "");
}

}  // namespace
}  // namespace vorn::console
