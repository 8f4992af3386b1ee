#include <gtest/gtest.h>

#include <functional>

#include <algorithm>

#include "console/line_editor.h"
#include "tests/console/fake_terminal.h"

namespace vorn::console {
namespace {

using vorn::testing::FakeTerminal;

// Filters a fixed list by the word before the cursor, as the shell does,
// and records every document it is given.
class RecordingCompleter {
 public:
  explicit RecordingCompleter(std::vector<Suggestion> all) : all_(std::move(all)) {}
  std::vector<Suggestion> operator()(const InputDocument& d) {
    docs.push_back(d);
    const std::string before = d.TextBeforeCursor();
    const size_t space = before.rfind(' ');
    const std::string word = space == std::string::npos ? before : before.substr(space + 1);
    std::vector<Suggestion> out;
    for (const auto& s : all_) {
      if (s.Text.compare(0, word.size(), word) == 0) out.push_back(s);
    }
    return out;
  }
  std::vector<InputDocument> docs;

 private:
  std::vector<Suggestion> all_;
};

std::vector<Suggestion> Fruit() {
  return {{"apple", "red or green"}, {"apricot", "orange"}, {"banana", "yellow"}};
}

std::vector<Suggestion> ManyItems(int n) {
  std::vector<Suggestion> s;
  for (int i = 0; i < n; ++i) {
    s.push_back({"item" + std::string(i < 10 ? "0" : "") + std::to_string(i), "numbered"});
  }
  return s;
}

class EditorTest : public ::testing::Test {
 protected:
  void Make(int rows = 24, int cols = 80, bool color = false) {
    auto term = std::make_unique<FakeTerminal>(rows, cols);
    term_ = term.get();
    EditorOptions options;
    options.color = color;
    editor_ = std::make_unique<LineEditor>(std::move(term), options);
  }
  ReadResult Read(RecordingCompleter& c, const std::string& prompt = "> ") {
    return editor_->ReadLine(prompt, [&](const InputDocument& d) { return c(d); });
  }
  // Each byte string is one Read of the fake terminal.
  void Type(std::initializer_list<std::string> chunks) {
    for (const auto& c : chunks) term_->Type(c);
  }

  FakeTerminal* term_ = nullptr;
  std::unique_ptr<LineEditor> editor_;
};

TEST_F(EditorTest, EditingKeysShapeTheLine) {
  struct Case {
    std::vector<std::string> keys;
    std::string line;
    size_t cursor;  // as last seen by the completer
  };
  const std::string left = "\x1b[D", right = "\x1b[C", home = "\x1b[H", end = "\x1b[F";
  const Case cases[] = {
      {{"a", "b", "c"}, "abc", 3},
      {{"a", "c", left, "b"}, "abc", 2},
      {{"a", "b", "c", "\x7f"}, "ab", 2},
      {{"a", "b", "c", "\x08", "\x08"}, "a", 1},
      {{"a", "b", "c", home, "\x1b[3~"}, "bc", 0},
      {{"a", "b", "\x01", "x", "\x05", "y"}, "xaby", 4},
      {{"a", "b", "\x02", "\x02", "\x06", "x"}, "axb", 2},
      {{"a", "b", "c", home, right, "\x0b"}, "a", 1},
      {{"a", "b", "c", left, "\x15"}, "c", 0},
      {{"c", "d", " ", "f", "o", "o", " ", " ", "\x17"}, "cd ", 3},
      {{"c", "d", " ", "f", "o", "o", left, "\x17"}, "cd o", 3},
      {{"a", "b", " ", "c", "d",
        "\x1b"
        "b",
        "\x1b"
        "b",
        "x"},
       "xab cd",
       1},
      {{"a", "b", " ", "c", "d", home,
        "\x1b"
        "f",
        "x"},
       "abx cd",
       3},
      {{"a", "b", " ", "c", "d", "\x1b[1;5D", "x"}, "ab xcd", 4},
      {{"a", "b", " ", "c", "d", home, "\x1b[1;5C", "\x1b[1;5C", "x"}, "ab cdx", 6},
      {{"a", "b", " ", "c", "d", "\x1b\x7f"}, "ab ", 3},
      {{"a", "b", left, "\x04"}, "a", 1},  // Ctrl-D on a non-empty line deletes
      {{"a", home, end, "b"}, "ab", 2},
      {{"x", "\x1b[15~", "y"}, "xy", 2},  // unbound keys change nothing
  };
  for (const Case& c : cases) {
    Make();
    for (const auto& k : c.keys) term_->Type(k);
    term_->Type("\r");
    RecordingCompleter completer({});
    const ReadResult r = Read(completer);
    EXPECT_EQ(r.line, c.line) << ::testing::PrintToString(c.keys);
    EXPECT_FALSE(r.eof);
    ASSERT_FALSE(completer.docs.empty());
    EXPECT_EQ(completer.docs.back().CursorPosition, c.cursor) << ::testing::PrintToString(c.keys);
  }
}

TEST_F(EditorTest, CompleterSeesEveryKeyWithTextCursorAndKeyName) {
  Make();
  Type({"c", "d", " ", "\x1b[D", "\t", "\r"});
  RecordingCompleter c(Fruit());
  Read(c);
  ASSERT_EQ(c.docs.size(), 5u);  // Enter ends the line: no call for it
  EXPECT_EQ(c.docs[0].Text, "c");
  EXPECT_EQ(c.docs[0].LastKey, "c");
  EXPECT_EQ(c.docs[2].Text, "cd ");
  EXPECT_EQ(c.docs[2].CursorPosition, 3u);
  EXPECT_EQ(c.docs[3].LastKey, "left");
  EXPECT_EQ(c.docs[3].CursorPosition, 2u);
  EXPECT_EQ(c.docs[4].LastKey, "tab");
}

TEST_F(EditorTest, Utf8IsEditedByCodePoint) {
  Make();
  // h é l l o, three left, backspace removes é; then € typed in its place
  Type({"h", "\xc3\xa9", "l", "l", "o", "\x1b[D", "\x1b[D", "\x1b[D", "\x7f", "\xe2\x82", "\xac",
        "\r"});
  RecordingCompleter c({});
  const ReadResult r = Read(c);
  EXPECT_EQ(r.line, "h\xe2\x82\xacllo");
  EXPECT_EQ(c.docs[8].Text, "hllo");
  EXPECT_EQ(c.docs[8].CursorPosition, 1u);
  EXPECT_EQ(c.docs.back().CursorPosition, 2u);
  EXPECT_EQ(term_->screen.Row(0), "> h\xe2\x82\xacllo");
}

// The layout and cursor arithmetic that every terminal backend shares:
// columns for wide and combined text, one step per user-perceived
// character, controls shown as escapes.
TEST_F(EditorTest, TextIsLaidOutInColumnsByCharacter) {
  const std::string left = "\x1b[D";
  const std::string wide = "\xe6\x97\xa5\xe6\x9c\xac";          // two wide characters
  const std::string accent = "e\xcc\x81";                       // e + combining acute
  const std::string flag = "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5";  // two regional indicators
  struct Case {
    std::vector<std::string> keys;
    std::string row0;
    int cursor_col;
    size_t doc_cursor;  // in code points, as the completer sees it
  } cases[] = {
      {{wide}, "> " + wide, 6, 2},
      {{wide, left}, "> " + wide, 4, 1},
      {{"a" + accent + "b", left, left}, "> a" + accent + "b", 3, 1},
      {{"a" + accent, "\x7f"}, "> a", 3, 1},
      {{flag + "x", left, left}, "> " + flag + "x", 2, 0},
      {{"a\x1b[200~\x01\x1b[201~"}, "> a", 3, 1},  // a paste drops controls
  };
  for (const Case& c : cases) {
    Make();
    for (const auto& k : c.keys) term_->Type(k);
    RecordingCompleter completer({});
    Read(completer);  // input ends: the line stays drawn as it was
    vorn::testing::VtScreen screen(24, 80);
    for (size_t i = 0; i + 1 < term_->writes.size(); ++i) screen.Feed(term_->writes[i]);
    EXPECT_EQ(screen.Row(0), c.row0) << ::testing::PrintToString(c.keys);
    EXPECT_EQ(screen.cursor_col(), c.cursor_col) << ::testing::PrintToString(c.keys);
    EXPECT_EQ(completer.docs.back().CursorPosition, c.doc_cursor);
  }
}

TEST_F(EditorTest, TabCyclesAndReplacesTheWordBeforeTheCursor) {
  Make();
  Type({"x", " ", "a", "p", "\t", "\t"});
  RecordingCompleter c(Fruit());
  term_->Type("\r");
  const ReadResult r = Read(c);
  EXPECT_EQ(r.line, "x apricot");
  // The completer is asked with the text as typed, not as shown.
  EXPECT_EQ(c.docs.back().Text, "x ap");
  EXPECT_EQ(c.docs.back().LastKey, "tab");
}

TEST_F(EditorTest, SelectionNavigationInBothDirections) {
  struct Case {
    std::vector<std::string> keys;
    std::string line;
  };
  const Case cases[] = {
      {{"\t"}, "apple"},                       // Tab on an empty line: first of all
      {{"\t", "\x1b[B", "\x1b[B"}, "banana"},  // after Tab the arrows move in the menu
      {{"\x1b[Z"}, "banana"},                  // Shift-Tab from nothing: the last
      {{"\t", "\x1b[A"}, ""},                  // back to the typed word
      {{"\t", "\t", "\t", "\t"}, ""},          // past the end: the typed word again
      {{"\t", "\t", "\t", "\t", "\t"}, "apple"},
      {{"a", "\t", "s"}, "apples"},  // typing on commits the selection
      {{"a", "\t", "\x7f"}, "appl"},
      {{"a", "p", "\x1b[D", "\t"}, "applep"},  // the word ends at the cursor
      {{"a", "\x0e", "\x0e"}, "apricot"},      // Ctrl-N / Ctrl-P in an open menu
      {{"a", "\x10"}, "apricot"},
      {{"\t", "\x1b[6~"}, "banana"},  // PgDn: a page, at most to the end
      {{"\x1b[Z", "\x1b[5~"}, "apple"},
  };
  for (const Case& c : cases) {
    Make();
    for (const auto& k : c.keys) term_->Type(k);
    term_->Type("\r");
    RecordingCompleter completer(Fruit());
    EXPECT_EQ(Read(completer).line, c.line) << ::testing::PrintToString(c.keys);
  }
}

TEST_F(EditorTest, MenuIsDrawnUnderTheLineAndErasedOnEnter) {
  Make();
  Type({"a"});
  RecordingCompleter c(Fruit());
  term_->Type("\t");
  term_->Type("\r");
  const ReadResult r = Read(c);
  EXPECT_EQ(r.line, "apple");
  // Replay the writes up to (not including) the last one: the state before Enter.
  vorn::testing::VtScreen before(24, 80);
  for (size_t i = 0; i + 1 < term_->writes.size(); ++i) before.Feed(term_->writes[i]);
  EXPECT_EQ(before.Row(0), "> apple");
  // The menu starts under the word it completes.
  EXPECT_EQ(before.Row(1), "   apple    red or green");
  EXPECT_EQ(before.Attr(1, 3), "7");  // selected row in reverse video
  EXPECT_EQ(before.Row(2), "   apricot  orange");
  EXPECT_EQ(before.Attr(2, 3), "");
  EXPECT_EQ(before.FindRow("banana"), -1);
  EXPECT_EQ(before.cursor_row(), 0);
  EXPECT_EQ(before.cursor_col(), 7);
  // After Enter only the line is left, and the cursor is on a fresh line.
  EXPECT_EQ(term_->screen.Text(), "> apple\n");
  EXPECT_EQ(term_->screen.cursor_row(), 1);
  EXPECT_EQ(term_->screen.cursor_col(), 0);
  EXPECT_FALSE(term_->raw);
}

TEST_F(EditorTest, EscapeHidesTheMenuUntilTheNextEdit) {
  Make();
  RecordingCompleter c(Fruit());
  Type({"a", "\x1b"});
  term_->Pause();  // nothing follows the ESC: it is the Escape key
  term_->Pause();
  Type({"p"});
  term_->Pause();
  term_->Type("\r");
  Read(c);
  vorn::testing::VtScreen screen(24, 80);
  std::vector<std::string> rows_after;
  for (const auto& w : term_->writes) {
    screen.Feed(w);
    rows_after.push_back(screen.Row(1));
  }
  // writes: prompt, "a", Escape, "p", finish
  ASSERT_EQ(rows_after.size(), 5u);
  EXPECT_NE(rows_after[1].find("apple"), std::string::npos);
  EXPECT_EQ(rows_after[2], "");
  EXPECT_NE(rows_after[3].find("apple"), std::string::npos);
  EXPECT_EQ(c.docs[1].LastKey, "escape");
  EXPECT_EQ(term_->read_timeouts[2], 50);  // the ESC waited briefly for more
}

TEST_F(EditorTest, EscFollowedAtOnceByALetterIsAnAltKey) {
  Make();
  Type({"a", "b", " ", "c",
        "\x1b"
        "b",
        "x", "\r"});
  RecordingCompleter c({});
  EXPECT_EQ(Read(c).line, "ab xc");
}

TEST_F(EditorTest, CtrlDOnAnEmptyLineReturnsAnEmptyLine) {
  Make();
  Type({"\x04"});
  RecordingCompleter c(Fruit());
  const ReadResult r = Read(c);
  EXPECT_EQ(r.line, "");
  EXPECT_FALSE(r.eof);
  EXPECT_TRUE(c.docs.empty());
  EXPECT_EQ(term_->screen.cursor_row(), 1);
  EXPECT_FALSE(term_->raw);
}

TEST_F(EditorTest, CtrlCRestoresTheScreenAndInterrupts) {
  Make();
  Type({"a", "\x03", "b"});
  RecordingCompleter c(Fruit());
  const ReadResult r = Read(c);
  EXPECT_EQ(term_->interrupts, 1);
  EXPECT_TRUE(r.interrupted);
  EXPECT_EQ(term_->screen.Text(), "> a\n");  // menu erased before the interrupt
}

TEST_F(EditorTest, EndOfInputEndsTheRead) {
  Make();
  Type({"a", "b"});
  RecordingCompleter c({});
  const ReadResult r = Read(c);
  EXPECT_TRUE(r.eof);
  EXPECT_FALSE(term_->raw);
}

TEST_F(EditorTest, EveryReadStartsAfreshAndTypeaheadIsKept) {
  Make();
  Type({"one\rtwo\r"});
  RecordingCompleter c({});
  EXPECT_EQ(Read(c).line, "one");
  EXPECT_EQ(Read(c).line, "two");
  EXPECT_TRUE(c.docs.empty());  // each line was whole before it was drawn
  EXPECT_EQ(term_->raw_entered, 2);
  EXPECT_EQ(term_->screen.Text(), "> one\n> two\n");
}

TEST_F(EditorTest, OneWritePerRedrawAndBurstsDrawOnce) {
  Make();
  Type({"a", "bcd", "\r"});
  RecordingCompleter c({});
  Read(c);
  ASSERT_EQ(c.docs.size(), 2u);  // "a", then "bcd" once it is all in
  EXPECT_EQ(c.docs[1].Text, "abcd");
  EXPECT_EQ(term_->writes.size(), 4u);  // prompt, "a", "bcd" at once, finish
}

// Input already waiting behind a read is drained before anything is
// completed or drawn: a burst, however many reads it takes, costs one
// completion and one redraw.
TEST_F(EditorTest, ABurstIsCompletedAndDrawnOnceAtItsEnd) {
  Make();
  term_->Type("ab");
  term_->TypeAhead("c\x1b[D");
  term_->TypeAhead("d");
  term_->Type("\r");
  RecordingCompleter c({});
  EXPECT_EQ(Read(c).line, "abdc");
  ASSERT_EQ(c.docs.size(), 1u);
  EXPECT_EQ(c.docs[0].Text, "abdc");
  EXPECT_EQ(c.docs[0].CursorPosition, 3u);
  EXPECT_EQ(term_->writes.size(), 3u);  // prompt, the burst, finish
}

// An escape sequence that runs on past any a terminal sends is dropped as
// it comes in, up to its final byte; a key that is no part of it ends it.
TEST_F(EditorTest, AnOverlongEscapeSequenceIsDroppedAndCtrlCBreaksIn) {
  const std::string params(100000, ';');
  Make();
  term_->Type("a");
  term_->TypeAhead("\x1b[" + params.substr(0, 30000));
  term_->TypeAhead(params.substr(30000) + "~b");
  term_->Type("\r");
  RecordingCompleter c({});
  EXPECT_EQ(Read(c).line, "ab");
  ASSERT_EQ(c.docs.size(), 1u);  // all of it one burst
  EXPECT_EQ(c.docs[0].Text, "ab");

  Make();
  term_->Type("a");
  term_->TypeAhead("\x1b[1" + params);
  term_->TypeAhead("\x03");
  Read(c);
  EXPECT_EQ(term_->interrupts, 1);
}

TEST_F(EditorTest, BracketedPasteOfOneLineInsertsOneEdit) {
  Make();
  Type({"x", "\x1b[200~a\tb\x01", "d\x1b[201~", "!", "\r"});
  RecordingCompleter c({});
  EXPECT_EQ(Read(c).line, "xa bd!");
  ASSERT_EQ(c.docs.size(), 3u);
  EXPECT_EQ(c.docs[1].LastKey, "paste");
  EXPECT_EQ(c.docs[1].CursorPosition, 5u);
}

// A paste that holds line breaks gives one line per read, each as if typed
// and entered; what follows the last line break stays to be edited, and
// keys typed after the paste come after its lines.
TEST_F(EditorTest, BracketedPasteOfSeveralLinesRunsThemOneByOne) {
  struct Case {
    std::string paste;
    std::vector<std::string> lines;  // entered, in order
    std::string left;                // in the editor afterwards
  } cases[] = {
      {"ls\ncd a\n", {"xls", "cd a"}, ""},
      {"ls\ncd a", {"xls"}, "cd a"},
      {"ls\r\ncd a\r\ncount\r\n", {"xls", "cd a", "count"}, ""},
      {"ls\rcd a\rcou", {"xls", "cd a"}, "cou"},
      {"\n\nls\n  \n\tpwd", {"x", "ls"}, " pwd"},  // blank lines are not run
      {"ls \x1b[2J\n", {"xls [2J"}, ""},           // controls dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paste);
    Make();
    Type({"x", "\x1b[200~" + c.paste + "\x1b[201~", "!", "\r"});
    RecordingCompleter completer({});
    for (const std::string& want : c.lines) {
      const ReadResult r = Read(completer);
      EXPECT_EQ(r.line, want);
      EXPECT_FALSE(r.eof);
      // Shown as entered: the line stays on the screen above the cursor.
      EXPECT_GE(term_->screen.FindRow("> " + want), 0) << term_->screen.Text();
    }
    EXPECT_EQ(Read(completer).line, c.left + "!");
    const ReadResult end = Read(completer);
    EXPECT_TRUE(end.eof);
    EXPECT_EQ(end.line, "");
  }
}

// A list still being gathered: the editor asks again while no key waits,
// marks the menu with an ellipsis until the list is whole, and a key that
// comes meanwhile is handled first.
TEST_F(EditorTest, AListStillGatheredIsAskedForAgainBetweenKeys) {
  struct Gathering {
    int calls = 0;
    std::vector<std::string> texts;
    std::function<void()> while_first_step;  // keys typed as it runs
    SuggestionList operator()(const InputDocument& d) {
      texts.push_back(d.Text);
      if (++calls == 1 && while_first_step) while_first_step();
      std::vector<Suggestion> found;
      for (int i = 0; i < std::min(calls, 3); ++i)
        found.push_back({"item" + std::to_string(i), ""});
      SuggestionList list(std::move(found));
      list.set_more_coming(calls < 3);
      return list;
    }
  };
  Make();
  term_->Type("a");
  term_->Pause();
  term_->Type("\r");
  Gathering g;
  const Completer complete = [&](const InputDocument& d) { return g(d); };
  bool marked = false;
  const size_t before = term_->writes.size();
  EXPECT_EQ(editor_->ReadLine("> ", complete).line, "a");
  EXPECT_EQ(g.calls, 3);  // one for the key, two more without keys
  for (size_t i = before; i < term_->writes.size(); ++i) {
    marked = marked || term_->writes[i].find("\u2026") != std::string::npos;
  }
  EXPECT_TRUE(marked);
  // The last frame, with the whole list, has no marker.
  vorn::testing::VtScreen screen(24, 80);
  for (size_t i = 0; i + 1 < term_->writes.size(); ++i) screen.Feed(term_->writes[i]);
  EXPECT_GE(screen.FindRow("item2"), 0) << screen.Text();
  EXPECT_EQ(screen.FindRow("\u2026"), -1) << screen.Text();

  // Typing goes on: a key typed while a step runs comes before the next.
  Make();
  term_->Type("a");
  term_->Pause();
  term_->Type("\r");
  Gathering h;
  h.while_first_step = [this] { term_->TypeNow("b"); };
  const Completer again = [&](const InputDocument& d) { return h(d); };
  EXPECT_EQ(editor_->ReadLine("> ", again).line, "ab");
  ASSERT_GE(h.texts.size(), 2u);
  EXPECT_EQ(h.texts[0], "a");
  EXPECT_EQ(h.texts[1], "ab");
  EXPECT_EQ(h.calls, 3);
}

TEST_F(EditorTest, PromptIsCyanOnlyWithColour) {
  Make(24, 80, true);
  Type({"a", "\r"});
  RecordingCompleter c(Fruit());
  Read(c, "root> ");
  EXPECT_EQ(term_->writes[0].find("\x1b[36mroot> \x1b[0m"), 1u);
  Make(24, 80, false);
  Type({"a", "\r"});
  Read(c, "root> ");
  for (const auto& w : term_->writes) {
    EXPECT_EQ(w.find("\x1b[3"), std::string::npos);
    EXPECT_EQ(w.find("\x1b[9"), std::string::npos);
  }
}

TEST_F(EditorTest, LongLinesWrapAndTheCursorFollows) {
  Make(24, 10);
  // "> " + 15 characters: two rows; then Home.
  for (char ch : std::string("abcdefghijklmno")) term_->Type(std::string(1, ch));
  term_->Type("\x1b[H");
  term_->Pause();
  term_->Type("\x1b[F");
  term_->Type("\r");
  RecordingCompleter c({});
  EXPECT_EQ(Read(c).line, "abcdefghijklmno");
  vorn::testing::VtScreen screen(24, 10);
  for (size_t i = 0; i + 2 < term_->writes.size(); ++i) screen.Feed(term_->writes[i]);
  EXPECT_EQ(screen.Row(0), "> abcdefgh");
  EXPECT_EQ(screen.Row(1), "ijklmno");
  EXPECT_EQ(screen.cursor_row(), 0);
  EXPECT_EQ(screen.cursor_col(), 2);
  EXPECT_EQ(term_->screen.Text(), "> abcdefgh\nijklmno\n");
  EXPECT_EQ(term_->screen.cursor_row(), 2);
}

TEST_F(EditorTest, LineFillingItsRowExactlyPutsTheCursorOnTheNextRow) {
  Make(24, 10);
  for (char ch : std::string("abcdefgh")) term_->Type(std::string(1, ch));
  term_->Pause();
  term_->Type("\x7f");
  term_->Type("\r");
  RecordingCompleter c({});
  Read(c);
  vorn::testing::VtScreen screen(24, 10);
  for (size_t i = 0; i + 2 < term_->writes.size(); ++i) screen.Feed(term_->writes[i]);
  EXPECT_EQ(screen.Row(0), "> abcdefgh");
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_col(), 0);
  // Backspace brings the cursor back up; Enter leaves exactly one line.
  EXPECT_EQ(term_->screen.Text(), "> abcdefg\n");
  EXPECT_EQ(term_->screen.cursor_row(), 1);
}

TEST_F(EditorTest, MenuAtTheBottomScrollsTheScreenUp) {
  Make(12, 40);
  term_->screen.Feed(std::string(11, '\n'));  // the prompt starts on the last row
  Type({"i", "\t"});
  term_->Pause();
  term_->Type("\r");
  RecordingCompleter c(ManyItems(30));
  EXPECT_EQ(Read(c).line, "item00");
  vorn::testing::VtScreen screen(12, 40);
  screen.Feed(std::string(11, '\n'));
  for (size_t i = 0; i + 1 < term_->writes.size(); ++i) screen.Feed(term_->writes[i]);
  EXPECT_EQ(screen.Row(3), "> item00");
  for (int r = 4; r < 12; ++r) EXPECT_NE(screen.Row(r).find("item"), std::string::npos) << r;
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_col(), 8);
}

TEST_F(EditorTest, MenuScrollsToFollowTheSelection) {
  Make(24, 40);
  Type({"i"});
  for (int i = 0; i < 12; ++i) term_->Type("\t");
  term_->Type("\r");
  RecordingCompleter c(ManyItems(30));
  EXPECT_EQ(Read(c).line, "item11");
  vorn::testing::VtScreen screen(24, 40);
  for (size_t i = 0; i + 1 < term_->writes.size(); ++i) screen.Feed(term_->writes[i]);
  EXPECT_EQ(screen.FindRow("item03"), -1);
  EXPECT_EQ(screen.FindRow("item04"), 1);
  EXPECT_EQ(screen.Row(0), "> item11");
  EXPECT_NE(screen.Row(8).find("item11"), std::string::npos);
  EXPECT_EQ(screen.Attr(8, 3), "7");
  EXPECT_EQ(screen.FindRow("item12"), -1);
}

TEST_F(EditorTest, CtrlLClearsTheScreenAndRedrawsAtTheTop) {
  Make(24, 40);
  term_->screen.Feed("old output\r\nmore\r\n");
  Type({"a", "\x0c", "\r"});
  RecordingCompleter c({});
  EXPECT_EQ(Read(c).line, "a");
  EXPECT_EQ(term_->screen.Text(), "> a\n");
}

TEST_F(EditorTest, ResizeRedrawsWithTheNewWidth) {
  Make(24, 40);
  for (char ch : std::string("abcdefghijkl")) term_->Type(std::string(1, ch));
  term_->QueueResize(24, 10);
  term_->Type("\r");
  RecordingCompleter c({});
  Read(c);
  // prompt + 12 keys + the resize redraw + finish
  ASSERT_EQ(term_->writes.size(), 15u);
  vorn::testing::VtScreen screen(24, 10);
  screen.Feed(term_->writes[13]);
  EXPECT_EQ(screen.Row(0), "> abcdefgh");
  EXPECT_EQ(screen.Row(1), "ijkl");
}

}  // namespace
}  // namespace vorn::console
