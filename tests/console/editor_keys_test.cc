#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/line_reader.h"

namespace vorn::console {
namespace {

struct KeyCase {
  std::string bytes;
  KeyCode code;
  // Bytes used by the first key alone, which may be fewer than the input holds.
  size_t consumed;
};

TEST(DecodeKeyTest, DecodesTheKnownSequences) {
  const KeyCase cases[] = {
      {"a", KeyCode::kText, 1},
      {"\xc3\xa9x", KeyCode::kText, 2},         // é
      {"\xe2\x82\xac", KeyCode::kText, 3},      // €
      {"\xf0\x9f\x98\x80", KeyCode::kText, 4},  // emoji
      {"\r", KeyCode::kEnter, 1},
      {"\n", KeyCode::kEnter, 1},
      {"\t", KeyCode::kTab, 1},
      {"\x1b[Z", KeyCode::kShiftTab, 3},
      {"\x1b[A", KeyCode::kUp, 3},
      {"\x1b[B", KeyCode::kDown, 3},
      {"\x1b[C", KeyCode::kRight, 3},
      {"\x1b[D", KeyCode::kLeft, 3},
      {"\x1bOA", KeyCode::kUp, 3},
      {"\x1bOD", KeyCode::kLeft, 3},
      {"\x1b[1;2A", KeyCode::kUp, 6},  // modified arrows stay arrows
      {"\x1b[H", KeyCode::kHome, 3},
      {"\x1b[F", KeyCode::kEnd, 3},
      {"\x1bOH", KeyCode::kHome, 3},
      {"\x1bOF", KeyCode::kEnd, 3},
      {"\x1b[1~", KeyCode::kHome, 4},
      {"\x1b[7~", KeyCode::kHome, 4},
      {"\x1b[4~", KeyCode::kEnd, 4},
      {"\x1b[8~", KeyCode::kEnd, 4},
      {"\x1b[3~", KeyCode::kDelete, 4},
      {"\x7f", KeyCode::kBackspace, 1},
      {"\x08", KeyCode::kBackspace, 1},
      {"\x01", KeyCode::kCtrlA, 1},
      {"\x02", KeyCode::kCtrlB, 1},
      {"\x03", KeyCode::kCtrlC, 1},
      {"\x04", KeyCode::kCtrlD, 1},
      {"\x05", KeyCode::kCtrlE, 1},
      {"\x06", KeyCode::kCtrlF, 1},
      {"\x0b", KeyCode::kCtrlK, 1},
      {"\x0c", KeyCode::kCtrlL, 1},
      {"\x15", KeyCode::kCtrlU, 1},
      {"\x17", KeyCode::kCtrlW, 1},
      {"\x1b"
       "b",
       KeyCode::kAltB, 2},
      {"\x1b"
       "f",
       KeyCode::kAltF, 2},
      {"\x1b\x7f", KeyCode::kAltBackspace, 2},
      {"\x1b[1;5D", KeyCode::kCtrlLeft, 6},
      {"\x1b[1;5C", KeyCode::kCtrlRight, 6},
      {"\x1b[5D", KeyCode::kCtrlLeft, 4},
      {"\x1bOd", KeyCode::kCtrlLeft, 3},
      {"\x1bOc", KeyCode::kCtrlRight, 3},
      {"\x1b[200~", KeyCode::kPasteStart, 6},
      {"\x1b[201~", KeyCode::kPasteEnd, 6},
      {"\x1b[15~", KeyCode::kUnknown, 5},  // F5: swallowed whole
      {"\x1b[1;5P", KeyCode::kUnknown, 6},
      {"\x1bx", KeyCode::kUnknown, 2},
      {"\x1b\x1b[A", KeyCode::kEscape, 1},  // ESC ESC: the first is Escape
      {"\x07", KeyCode::kCtrlG, 1},
      {"\x0e", KeyCode::kCtrlN, 1},
      {"\x10", KeyCode::kCtrlP, 1},
      {"\x12", KeyCode::kCtrlR, 1},
      {"\x19", KeyCode::kCtrlY, 1},
      {"\x1b"
       "d",
       KeyCode::kAltD, 2},
      {"\x1b[5~", KeyCode::kPageUp, 4},
      {"\x1b[6~", KeyCode::kPageDown, 4},
      {"\x1c", KeyCode::kUnknown, 1},
      {"\x1b[A\x1b[B", KeyCode::kUp, 3},  // one key at a time
  };
  for (const KeyCase& c : cases) {
    const Decoded d = DecodeKey(c.bytes, false);
    EXPECT_EQ(d.key.code, c.code) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.consumed, c.consumed) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(DecodeKey("\xc3\xa9", false).key.text, "\xc3\xa9");
}

TEST(DecodeKeyTest, IncompleteSequencesWaitUnlessFinal) {
  struct Case {
    std::string bytes;
    KeyCode final_code;
    size_t final_consumed;
  };
  const Case cases[] = {
      {"\x1b", KeyCode::kEscape, 1},     {"\x1b[", KeyCode::kEscape, 1},
      {"\x1b[1;5", KeyCode::kEscape, 1}, {"\x1bO", KeyCode::kEscape, 1},
      {"\xe2\x82", KeyCode::kText, 1},  // a truncated character is one raw byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeKey(c.bytes, false).consumed, 0u) << testing::PrintToString(c.bytes);
    const Decoded d = DecodeKey(c.bytes, true);
    EXPECT_EQ(d.key.code, c.final_code) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.consumed, c.final_consumed) << testing::PrintToString(c.bytes);
  }
}

// The inputs are a byte that UTF-8 never uses, an overlong form, a surrogate, a value above
// U+10FFFF and a lone continuation byte. More input could not make them valid, so one byte is
// taken at once even though the input is not final.
TEST(DecodeKeyTest, InvalidUtf8IsOneRawByteAtATime) {
  for (std::string bytes : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf5\x80\x80\x80", "\x80"}) {
    const Decoded d = DecodeKey(bytes, false);
    EXPECT_EQ(d.key.code, KeyCode::kText);
    EXPECT_EQ(d.consumed, 1u) << testing::PrintToString(bytes);
  }
}

TEST(Utf8Test, InvalidBytesRoundTripAsSingleCodePoints) {
  // Nine bytes make six code points: a, é, the raw byte ff, €, the raw byte c0 and z.
  const std::string bytes = "a\xc3\xa9\xff\xe2\x82\xac\xc0z";
  const std::u32string cps = DecodeUtf8(bytes);
  EXPECT_EQ(cps.size(), 6u);
  EXPECT_EQ(cps[1], U'\u00e9');
  // An invalid byte is stored as kRawByteBase plus its value, which lets EncodeUtf8 write the same
  // byte back.
  EXPECT_EQ(cps[2], kRawByteBase + 0xff);
  EXPECT_EQ(cps[3], U'\u20ac');
  EXPECT_EQ(EncodeUtf8(cps), bytes);
  EXPECT_EQ(CodePointCount(bytes), 6u);
  // Code point 2 starts after a (one byte) and é (two bytes), at offset 3. The raw byte and the
  // three bytes of € then put code point 4 at 7. An index past the end gives the length of the
  // string.
  EXPECT_EQ(ByteOffsetOfCodePoint(bytes, 2), 3u);
  EXPECT_EQ(ByteOffsetOfCodePoint(bytes, 4), 7u);
  EXPECT_EQ(ByteOffsetOfCodePoint(bytes, 99), bytes.size());
}

TEST(InputDocumentTest, TextBeforeCursorCountsCodePoints) {
  // Two code points are three bytes here, since é takes two.
  EXPECT_EQ((InputDocument{"h\xc3\xa9llo", 2, ""}.TextBeforeCursor()), "h\xc3\xa9");
  EXPECT_EQ((InputDocument{"cd ab", 0, ""}.TextBeforeCursor()), "");
  EXPECT_EQ((InputDocument{"cd ab", 5, ""}.TextBeforeCursor()), "cd ab");
  // A cursor beyond the end yields the whole text.
  EXPECT_EQ((InputDocument{"cd", 7, ""}.TextBeforeCursor()), "cd");
}

}  // namespace
}  // namespace vorn::console
