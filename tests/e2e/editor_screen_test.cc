// The line editor of the real program in a pseudo-terminal, the way people
// type: wide and combined characters, whole-argument completion, history,
// the editing keys, and text from the file that must not steer the
// terminal. The screen model lays out characters as a terminal that knows
// grapheme clusters does, with its widths from a source of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbwriter/db_writer.h"
#include "tests/console/pty_harness.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

std::string Str(const std::string& s) { return "\x05" + s; }

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kLeft = "\x1b[D", kEnd = "\x1b[F";
const std::string kDataBucket = "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf";  // データ
const std::string kChildBucket =
    "\xe5\xad\x90\xe3\x83\x90\xe3\x82\xb1\xe3\x83\x83\xe3\x83\x88";  // 子バケット
const std::string kJapanese =
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88";  // 日本語テキスト
const std::string kCafe = "cafe\xcc\x81";  // e + combining acute accent
const std::string kFamily =
    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";  // man ZWJ woman
                                                                                 // ZWJ girl

// Everything the tables below need, in one small file.
BucketSpec Fixture() {
  BucketSpec wide;
  wide.Put(
      "\xe5\xb9\x85\xe3\x81\xae\xe5\xba\x83\xe3\x81\x84\xe6\x96\x87\xe5\xad\x97\xe3\x81\xae"
      "\xe3\x82\xad\xe3\x83\xbc\xe5\x90\x8d\xe5\x89\x8d\xe3\x81\xa7\xe3\x81\x99",  // 幅の広い文字のキー名前です
      Str("1"));
  wide.Put(kJapanese + kJapanese, Str("2"));
  wide.Put("short", Str("3"));
  BucketSpec root;
  // Bytes that are never UTF-8, in a bucket's name, a key and a value.
  BucketSpec raw;
  raw.Put("odd\xff", Str("v\xfe"));
  root.Nest(kDataBucket, BucketSpec().Nest(kChildBucket, wide).Nest("raw\xfe", raw));
  root.Put("log entries", Str("a"));
  root.Put("empty", Str("b"));
  root.Put("v1.2 alpha", Str("c"));
  root.Put("\x1b[31mred", Str("v"));
  root.Put("line\nfeed", Str("x"));
  root.Put("screen", Str("a\x1b[2Jb"));
  root.Nest("bad\x1b[2Jname", BucketSpec().Put("k", Str("v")));
  // Keys to scroll a menu through: one much longer than the others, far
  // below the first window.
  BucketSpec many;
  for (int i = 0; i < 20; ++i) {
    many.Put((i < 10 ? "k0" : "k") + std::to_string(i) + (i == 15 ? " with a longer name" : ""),
             Str("v"));
  }
  root.Nest("many", many);
  return root;
}

class EditorScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = (fs::temp_directory_path() / ("vorn-screen-" + std::to_string(::getpid()) + ".db"))
              .string();
    ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(Fixture()).bytes));
  }
  static void TearDownTestSuite() { fs::remove(db_); }

  // Starts the program; `setup` lines are run first, then the screen is
  // cleared (Ctrl-L) so that the prompt stands in row 0.
  void Start(int cols, const std::vector<std::string>& setup = {}, int rows = 30) {
    pty_ = std::make_unique<PtySession>();
    ASSERT_TRUE(pty_->Start({VORN_EXPLORER_BIN, db_}, rows, cols, {"TERM=xterm", "NO_COLOR=1"}));
    ASSERT_TRUE(pty_->WaitForText("root>"));
    for (const std::string& line : setup) Run(line);
    pty_->Send("\x0c");
    ASSERT_TRUE(pty_->WaitFor([&] { return Screen().FindRow(">") == 0; }));
  }
  void Run(const std::string& line) {
    const size_t before = pty_->output().size();
    pty_->Send(line + "\r");
    // The next prompt has been drawn once the editor is raw again.
    pty_->WaitForOutput("> ", before + line.size() + 1);
    Settle();
  }
  // Sends keys one at a time, as typed, each once the editor has drawn
  // what the one before did (every key is answered with a redraw).
  void Type(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      const size_t before = pty_->output().size();
      pty_->Send(k);
      pty_->WaitFor([&] { return pty_->output().size() > before; });
      Settle();
    }
  }
  // Waits until the program has done all it will do for the keys sent.
  void Settle() { ASSERT_TRUE(pty_->Settle()) << "the program never went quiet"; }
  const VtScreen& Screen() const { return pty_->screen(); }
  std::vector<std::string> Rows(int n) const {
    std::vector<std::string> rows;
    for (int r = 0; r < n; ++r) rows.push_back(Screen().Row(r));
    return rows;
  }
  std::string Dump() const {
    const std::string& o = pty_->output();
    return "\n" + Screen().Text() +
           ::testing::PrintToString(o.substr(o.size() > 900 ? o.size() - 900 : 0));
  }

  static std::string db_;
  std::unique_ptr<PtySession> pty_;
};
std::string EditorScreen::db_;

// Prompt, line and wrapping in terminal columns; the cursor by
// user-perceived character.
TEST_F(EditorScreen, TextIsLaidOutInColumnsAndTheCursorMovesByCharacter) {
  const std::string prompt = kDataBucket + "." + kChildBucket + "> ";  // 19 columns
  struct Case {
    const char* what;
    int cols;
    std::vector<std::string> setup;
    std::vector<std::string> keys;
    std::vector<std::string> rows;  // from row 0; the row after must be empty
    int cursor_row, cursor_col;
  } cases[] = {
      {"a wide prompt and a line that wraps",
       30,
       {"cd " + kDataBucket, kChildBucket},
       {"abcdefgh", "ijk", "lmnopqrstuvwxyz"},
       {prompt + "abcdefghijk", "lmnopqrstuvwxyz"},
       1,
       15},
      {"wide text", 100, {}, {kJapanese}, {"root> " + kJapanese}, 0, 20},
      {"a wide character that does not fit at the end of a row",
       20,
       {},
       {"a" + kJapanese},
       {"root> a" + kJapanese.substr(0, 18), kJapanese.substr(18)},
       1,
       2},
      {"a combining accent is crossed with one press",
       100,
       {},
       {kCafe, kLeft, "X"},
       {"root> cafX" + kCafe.substr(3)},
       0,
       10},
      {"an emoji joined by ZWJ is one character of two columns",
       100,
       {},
       {"a" + kFamily + "b", kLeft, kLeft, "X"},
       {"root> aX" + kFamily + "b"},
       0,
       8},
      {"backspace removes the whole emoji",
       100,
       {},
       {"a" + kFamily + "b", kLeft, "\x7f"},
       {"root> ab"},
       0,
       7},
      {"the cursor at the end after wide and combined text",
       100,
       {},
       {kJapanese + kCafe + kFamily, kLeft, kEnd},
       {"root> " + kJapanese + kCafe + kFamily},
       0,
       26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.cols, c.setup);
    Type(c.keys);
    const int n = static_cast<int>(c.rows.size());
    EXPECT_EQ(Rows(n + 1), [&] {
      auto want = c.rows;
      want.push_back("");
      return want;
    }()) << Dump();
    EXPECT_EQ(Screen().cursor_row(), c.cursor_row) << Dump();
    EXPECT_EQ(Screen().cursor_col(), c.cursor_col) << Dump();
  }
}

// The menu in columns: rows cut to the terminal, the line not moving, the
// menu under the word it completes and as wide while it scrolls.
TEST_F(EditorScreen, MenuRowsFitTheScreenAndStayInPlace) {
  Start(30, {"cd " + kDataBucket, kChildBucket});
  Type({"show ", "\t", "\t", "\t", "\t"});
  const std::string prompt = kDataBucket + "." + kChildBucket + "> ";
  // After four Tabs the line is still in row 0, the three keys under it,
  // and nothing below: no row wrapped.
  EXPECT_EQ(Screen().Row(0), prompt + "show") << Dump();
  EXPECT_EQ(Screen().FindRow(prompt), 0) << Dump();
  EXPECT_NE(Screen().Row(1).find("short"), std::string::npos) << Dump();
  EXPECT_NE(Screen().Row(3).find("..."), std::string::npos) << Dump();  // cut to fit
  EXPECT_EQ(Screen().Row(4), "") << Dump();
  EXPECT_EQ(Screen().cursor_row(), 0);

  // Under the word: at 100 columns the menu starts where "k" was typed.
  Start(100, {"cd many"});
  Type({"show k"});
  const int word_col = 6 + 5;  // "many> show "
  EXPECT_EQ(Screen().Row(1).substr(0, word_col + 4), std::string(word_col, ' ') + " k00") << Dump();
  const size_t width = Screen().Row(1).size();
  // Scrolled down to the long key and back up: the same width throughout.
  Type({"\x1b[6~", "\x1b[6~"});
  EXPECT_NE(Screen().FindRow("k15 with a longer name"), -1) << Dump();
  Type({"\x1b[5~", "\x1b[5~", "\x1b[5~"});
  EXPECT_NE(Screen().FindRow("k00"), -1) << Dump();
  EXPECT_EQ(Screen().Row(1).size(), width) << Dump();
}

// cd and show complete the whole argument, spaces included; cd offers the
// nested buckets alone.
TEST_F(EditorScreen, CdAndShowCompleteTheWholeArgument) {
  struct Case {
    std::string typed;
    std::string offered;      // a row of the menu shows it
    std::string not_offered;  // no row shows it ("" to skip)
    std::string after_tab;    // row 0 after one Tab
  } cases[] = {
      {"show log e", "log entries", "empty", "root> show log entries"},
      {"show v1.2 a", "v1.2 alpha", "", "root> show v1.2 alpha"},
      {"show em", "empty", "log entries", "root> show empty"},  // no space: as always
      {"cd em", "", "empty", "root> cd em"},                    // a key, not a bucket
      {"cd ", "many", "log entries", "root> cd bad\\x1b[2Jname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Start(100);
    Type({c.typed});
    if (!c.offered.empty()) {
      EXPECT_GT(Screen().FindRow(c.offered), 0) << Dump();
    }
    if (!c.not_offered.empty()) {
      EXPECT_EQ(Screen().FindRow(c.not_offered), -1) << Dump();
    }
    Type({"\t"});
    EXPECT_EQ(Screen().Row(0), c.after_tab) << Dump();
  }
  Type({"\r"});  // the completed line runs: the bucket is entered
  EXPECT_TRUE(pty_->WaitForText("bad\\x1b[2Jname>")) << Dump();
}

// Up and Down recall the lines of this run when no menu row is selected;
// Ctrl-R searches them.
TEST_F(EditorScreen, HistoryRecallsEarlierLines) {
  struct Case {
    std::vector<std::string> keys;
    std::string row0;
  } cases[] = {
      {{kUp}, "root> count"},
      {{kUp, kUp}, "root> pwd"},
      {{kUp, kUp, kUp, kUp}, "root> pwd"},  // stops at the oldest
      {{kUp, kUp, kDown}, "root> count"},
      {{"co", kUp, kDown}, "root> co"},  // down past the newest: the line being typed
      {{"\x12", "pw"}, "(reverse-i-search)'pw': pwd"},
      {{"\x12", "c"}, "(reverse-i-search)'c': count"},
      {{"\x12", "zz"}, "(failed reverse-i-search)'zz':"},
      {{"\x12", "pw", kEnd}, "root> pwd"},         // a key ends the search, the line found kept
      {{"xy", "\x12", "pw", "\x1b"}, "root> xy"},  // Escape gives the line back
      {{"\t", kDown}, "root> backup"},             // after Tab, Down moves in the menu
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    Start(100, {"pwd", "count"});
    Type(c.keys);
    EXPECT_EQ(Screen().Row(0), c.row0) << Dump();
  }
  // Up on an empty line of a fresh run: nothing to recall, and no menu.
  Start(100);
  Type({kUp});
  EXPECT_EQ(Screen().Text(), "root>\n");
  // A line found by Ctrl-R runs with Enter.
  Start(100, {"count", "pwd", "show empty"});
  Type({"\x12", "cou", "\r"});
  EXPECT_TRUE(pty_->WaitForText("Count: ")) << Dump();
}

// The keys people reach for.
TEST_F(EditorScreen, EditingKeys) {
  struct Case {
    std::vector<std::string> keys;
    std::string row0;
  } cases[] = {
      {{"show log entries", "\x17", "\x17", "\x19"}, "root> show log entries"},  // kills add up
      {{"cd a b", "\x01",
        "\x1b"
        "d",
        "\x19", "\x19"},
       "root> cdcd a b"},  // Alt-D
      {{"cd a b c", "\x01",
        "\x1b"
        "f",
        "\x1b"
        "d"},
       "root> cd b c"},
      {{"show ", "\x0e", "\x0e"}, "root> show bad\\x1b[2Jname"},     // Ctrl-N twice
      {{"show ", "\x10"}, "root> show " + kDataBucket},              // Ctrl-P: the last
      {{"show ", "\x1b[6~"}, "root> show v1.2 alpha"},               // PgDn: the 8th (a page)
      {{"show ", "\x1b[6~", "\x1b[5~"}, "root> show \\x1b[31mred"},  // PgUp: a page back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    Start(100);
    Type(c.keys);
    EXPECT_EQ(Screen().Row(0), c.row0) << Dump();
  }
}

// What a file holds never steers the terminal: control characters and
// bytes outside UTF-8 in keys, values, paths and the prompt show as escapes.
TEST_F(EditorScreen, ControlCharactersFromTheFileShowAsEscapes) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> shown;  // each on some row of the screen
  } cases[] = {
      {{"ls"}, {"\\x1b[31mred", "line\\x0afeed", "a\\x1b[2Jb"}},
      {{"show screen"}, {"root> show screen", "a\\x1b[2Jb"}},
      {{"cd bad", "pwd"}, {"bad\\x1b[2Jname> pwd", "bad\\x1b[2Jname"}},
      {{"find red"}, {"root  \\x1b[31mred"}},
      {{"find screen"}, {"root  screen", "a\\x1b[2Jb", "found: 1"}},
      {{"tree"}, {"  bad\\x1b[2Jname (1 key)", "raw\\xfe (1 key)"}},
      {{"cd " + kDataBucket, "ls"}, {"raw\\xfe  Bucket"}},
      {{"find odd"}, {"raw\\xfe  odd\\xff", "v\\xfe", "found: 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    Start(100);
    for (const std::string& line : c.lines) {
      // A key with an escape cannot be typed: Tab completes it.
      if (line == "cd bad") {
        Type({line, "\t", "\r"});
      } else {
        Run(line);
      }
    }
    for (const std::string& text : c.shown) EXPECT_GE(Screen().FindRow(text), 0) << text << Dump();
    // Nothing was coloured by the red key (colours are off).
    const int red = Screen().FindRow("\\x1b[31mred");
    if (red >= 0) {
      EXPECT_EQ(Screen().Attr(red, 0), "");
    }
  }
}

}  // namespace
}  // namespace vorn::testing
