// The line editor in a real pseudo-terminal: what it draws, and that the
// terminal settings survive every way the program can end.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/console/pty_harness.h"

namespace vorn::testing {
namespace {

// The path of the demo program is set by the build. Start passes it as argv[0] to execv, which
// searches no PATH.
constexpr char kDemo[] = EDITOR_PTY_DEMO;

class EditorPtyTest : public ::testing::Test {
 protected:
  // Each test calls this before it sends keys, and with_color_ must be set by then because the
  // environment is fixed at the fork. Waiting for the prompt alone is not enough: the ECHO check
  // confirms that the editor has really taken over the terminal.
  void Start(int rows = 24, int cols = 80, std::vector<std::string> env = {}) {
    env.push_back("TERM=xterm");
    // An entry without "=" unsets the variable, so an inherited NO_COLOR cannot turn colour off in
    // the colour test.
    env.push_back(with_color_ ? "NO_COLOR" : "NO_COLOR=1");
    ASSERT_TRUE(pty_.Start({kDemo}, rows, cols, env));
    ASSERT_TRUE(pty_.WaitForText("demo>"));
    // While the editor waits for a key the terminal is raw: without echo.
    ASSERT_TRUE(pty_.WaitFor([&] { return (pty_.Settings().c_lflag & ECHO) == 0; }));
  }
  int Row(std::string_view text) const { return pty_.screen().FindRow(text); }
  std::string RowText(int r) const { return pty_.screen().Row(r); }
  // Works after the program has ended, because PtySession keeps its own descriptor of the
  // terminal. The ECHO check adds that the restored state is a usable one, not merely equal to a
  // starting state without echo.
  void ExpectSettingsRestored() {
    EXPECT_TRUE(SameSettings(pty_.initial_settings(), pty_.Settings()));
    EXPECT_NE(pty_.Settings().c_lflag & ECHO, 0u);
  }

  PtySession pty_;
  bool with_color_ = false;
};

TEST_F(EditorPtyTest, MenuAppearsTabSelectsAndEnterErasesIt) {
  Start();
  pty_.Send("a");
  // The text cells are as wide as "apricot", so it has two spaces before its description and
  // "apple" has four. Waiting for the lower row means the row above it has been drawn too.
  ASSERT_TRUE(pty_.WaitFor([&] { return Row("apricot  orange") >= 0; }));
  EXPECT_EQ(Row("apple    red or green"), 1);
  EXPECT_EQ(Row("banana"), -1);
  EXPECT_EQ(pty_.screen().cursor_row(), 0);
  // The six columns of "demo> " plus one typed letter put the cursor at column 7. Drawing the menu
  // must leave it there.
  EXPECT_EQ(pty_.screen().cursor_col(), 7);

  pty_.Send("\t");
  ASSERT_TRUE(pty_.WaitFor([&] { return RowText(0) == "demo> apple"; }));
  pty_.Send("\t");
  ASSERT_TRUE(pty_.WaitFor([&] { return RowText(0) == "demo> apricot"; }));
  // Row 2 holds the second suggestion. The menu cell begins under the word at column 6 with a
  // padding space, so its text begins at column 7.
  EXPECT_EQ(pty_.screen().Attr(2, 7), "7");  // the selected row in reverse video

  pty_.Send("\r");
  ASSERT_TRUE(pty_.WaitForText("line: [apricot]"));
  ASSERT_TRUE(pty_.WaitFor([&] { return RowText(2) == "demo>"; }));
  // Comparing the whole screen proves that Enter erased both menu rows and left no remains beside
  // or below the echoed line.
  EXPECT_EQ(pty_.screen().Text(), "demo> apricot\nline: [apricot]\ndemo>\n");

  pty_.Send("quit\r");
  const auto status = pty_.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  ExpectSettingsRestored();
}

TEST_F(EditorPtyTest, PromptIsCyanUnlessColourIsOff) {
  with_color_ = true;
  Start();
  EXPECT_NE(pty_.output().find("\x1b[36mdemo> "), std::string::npos);
  PtySession plain;
  ASSERT_TRUE(plain.Start({kDemo}, 24, 80, {"TERM=xterm", "NO_COLOR=1"}));
  ASSERT_TRUE(plain.WaitForText("demo>"));
  // Typing brings up the menu and a redraw, so the search below covers more than the first prompt.
  plain.Send("a");
  ASSERT_TRUE(plain.WaitForText("apricot"));
  EXPECT_EQ(plain.output().find("\x1b[36m"), std::string::npos);
  PtySession dumb;
  // NO_COLOR is unset here, so the dumb terminal type alone must account for the missing colour.
  ASSERT_TRUE(dumb.Start({kDemo}, 24, 80, {"TERM=dumb", "NO_COLOR"}));
  ASSERT_TRUE(dumb.WaitForText("demo>"));
  EXPECT_EQ(dumb.output().find("\x1b[36m"), std::string::npos);
}

// The demo leaves without printing when it sees eof, so the echoed "line: []" shows that Ctrl-D
// was taken as an empty line and not as the end of input.
TEST_F(EditorPtyTest, CtrlDOnAnEmptyLineGivesAnEmptyLine) {
  Start();
  pty_.Send("\x04");
  ASSERT_TRUE(pty_.WaitForText("line: []"));
}

TEST_F(EditorPtyTest, CtrlCEndsLikeAnInterruptAndRestoresTheTerminal) {
  Start();
  pty_.Send("ap");
  ASSERT_TRUE(pty_.WaitForText("apricot"));
  pty_.Send("\x03");
  const auto status = pty_.WaitExit();
  ASSERT_TRUE(status.has_value());
  // The program must die of the signal itself, so that a parent sees an interrupt; an ordinary
  // exit with some status would not pass.
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGINT);
  ExpectSettingsRestored();
  // The sequence is 8 bytes long, so its last occurrence at size - 8 means nothing was written
  // after it. WaitExit reads the remaining output before it returns, which makes the end of
  // output() reliable.
  EXPECT_EQ(pty_.output().rfind("\x1b[?2004l"), pty_.output().size() - 8);  // paste mode off
}

TEST_F(EditorPtyTest, SignalsRestoreTheTerminalEraseTheMenuAndStillEndTheProgram) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    PtySession pty;
    ASSERT_TRUE(pty.Start({kDemo}, 24, 80, {"TERM=xterm"}));
    ASSERT_TRUE(pty.WaitForText("demo>"));
    pty.Send("a");
    ASSERT_TRUE(pty.WaitForText("apple"));
    ASSERT_EQ(pty.Settings().c_lflag & ECHO, 0u);
    kill(pty.pid(), sig);
    const auto status = pty.WaitExit();
    ASSERT_TRUE(status.has_value()) << sig;
    ASSERT_TRUE(WIFSIGNALED(*status)) << sig;
    EXPECT_EQ(WTERMSIG(*status), sig);
    EXPECT_TRUE(SameSettings(pty.initial_settings(), pty.Settings())) << sig;
    // The menu's rows are erased on the way out, the line kept, as when a
    // line ends normally.
    EXPECT_EQ(pty.screen().FindRow("apple"), -1) << sig << "\n" << pty.screen().Text();
    EXPECT_EQ(pty.screen().Row(0), "demo> a") << sig;
  }
}

TEST_F(EditorPtyTest, FatalErrorAndExitInsideTheEditorRestoreTheTerminal) {
  Start();
  // No Enter is sent: the completer runs while the line is edited and throws once the text is
  // "boom!". The uncaught exception leads to terminate and abort, hence SIGABRT.
  pty_.Send("boom!");
  const auto status = pty_.WaitExit();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGABRT);
  ExpectSettingsRestored();

  PtySession pty;
  ASSERT_TRUE(pty.Start({kDemo}, 24, 80, {"TERM=xterm"}));
  ASSERT_TRUE(pty.WaitForText("demo>"));
  pty.Send("exit!");
  const auto exited = pty.WaitExit();
  ASSERT_TRUE(exited.has_value());
  ASSERT_TRUE(WIFEXITED(*exited));
  // The status given to exit must come through the restoring of the terminal unchanged.
  EXPECT_EQ(WEXITSTATUS(*exited), 3);
  EXPECT_TRUE(SameSettings(pty.initial_settings(), pty.Settings()));
}

TEST_F(EditorPtyTest, MenuNearTheBottomScrollsIntoView) {
  Start(16, 60);
  for (int i = 0; i < 8; ++i) pty_.Send("\r");  // 8 x (prompt + echo line)
  // Eight rounds of two rows fill rows 0 to 15, so the next prompt scrolls the screen by one and
  // lands on the last row.
  ASSERT_TRUE(pty_.WaitFor([&] { return RowText(15) == "demo>"; }));
  pty_.Send("i");
  ASSERT_TRUE(pty_.WaitFor([&] { return RowText(15).find("item07") != std::string::npos; }));
  // The menu shows 8 rows and there are none below the prompt. The screen scrolls up by 8, moving
  // the line from row 15 to row 7 with item00 to item07 on rows 8 to 15.
  EXPECT_EQ(RowText(7), "demo> i");
  EXPECT_NE(RowText(8).find("item00"), std::string::npos);
  EXPECT_EQ(pty_.screen().cursor_row(), 7);
  EXPECT_EQ(pty_.screen().cursor_col(), 7);
  pty_.Send("\x1b[Z");  // Shift-Tab from nothing: the last item, scrolled into the window
  ASSERT_TRUE(pty_.WaitFor([&] { return RowText(7) == "demo> item29"; }));
  EXPECT_NE(RowText(15).find("item29"), std::string::npos);
  pty_.Send("\r");
  ASSERT_TRUE(pty_.WaitForText("line: [item29]"));
  // Every item carries this description, so its absence shows that the whole menu was erased.
  EXPECT_EQ(Row("numbered"), -1);
}

TEST_F(EditorPtyTest, LongLinesWrapAndComeBackWhole) {
  Start(24, 20);
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";  // 6 + 36 = 42 columns
  pty_.Send(text);
  // At 20 columns the 42 split into 20, 20 and 2, which leaves "89" on row 2. No suggestion starts
  // with this text, so no menu is in the way.
  ASSERT_TRUE(pty_.WaitFor([&] { return RowText(2) == "89"; })) << pty_.screen().Text();
  EXPECT_EQ(RowText(0), "demo> abcdefghijklmn");
  EXPECT_EQ(RowText(1), "opqrstuvwxyz01234567");
  pty_.Send("\x01");  // Ctrl-A: the cursor back to the first row
  ASSERT_TRUE(pty_.WaitFor([&] { return pty_.screen().cursor_row() == 0; }));
  EXPECT_EQ(pty_.screen().cursor_col(), 6);
  // Enter is pressed with the cursor on row 0, yet the echo must start below all three rows of the
  // line, on row 3.
  pty_.Send("\r");
  ASSERT_TRUE(pty_.WaitForText("line: [abcdefghijklm"));
  EXPECT_EQ(RowText(3), "line: [abcdefghijklm");
}

TEST_F(EditorPtyTest, ResizeRedrawsTheLine) {
  Start(24, 80);
  pty_.Send("ap");
  ASSERT_TRUE(pty_.WaitForText("apricot"));
  ASSERT_TRUE(pty_.Settle());
  const size_t before = pty_.output().size();
  pty_.Resize(24, 40);
  // No key was typed: the new output is the redraw that the resize caused.
  ASSERT_TRUE(pty_.WaitForOutput("demo> ap", before));
  pty_.Send("\r");
  ASSERT_TRUE(pty_.WaitForText("line: [ap]"));
}

// Whatever is written to the terminal while a line is edited (a log line
// met during completion) appears above the editor, which is drawn again
// whole below it; a stream that is no terminal gets its bytes untouched.
TEST_F(EditorPtyTest, OutputWhileEditingGoesAboveTheEditor) {
  struct Case {
    const char* typed;
    const char* written;  // the row that shows what was written
  } cases[] = {{"log!", "something went wrong"}, {"out!", "from stdout"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    PtySession pty;
    ASSERT_TRUE(pty.Start({kDemo}, 24, 80, {"TERM=xterm", "NO_COLOR=1"}));
    ASSERT_TRUE(pty.WaitForText("demo>"));
    pty.Send(c.typed);
    ASSERT_TRUE(pty.WaitFor([&] { return pty.screen().FindRow(c.written) == 0; }))
        << pty.screen().Text();
    ASSERT_TRUE(pty.Settle());
    const std::string line = std::string("demo> ") + c.typed;
    EXPECT_EQ(pty.screen().Row(1), line) << pty.screen().Text();
    EXPECT_EQ(pty.screen().Row(2).find(std::string(c.typed) + "now"), 7u) << pty.screen().Text();
    EXPECT_EQ(pty.screen().Row(3), "");
    EXPECT_EQ(pty.screen().cursor_row(), 1);
    EXPECT_EQ(pty.screen().cursor_col(), 10);
    pty.Send("\r");
    ASSERT_TRUE(pty.WaitForText(std::string("line: [") + c.typed + "]"));
  }

  const std::string file = ::testing::TempDir() + "editor-stderr.txt";
  PtySession pty;
  ASSERT_TRUE(pty.Start({kDemo}, 24, 80, {"TERM=xterm", "NO_COLOR=1", "VORN_DEMO_STDERR=" + file}));
  ASSERT_TRUE(pty.WaitForText("demo>"));
  pty.Send("log!");
  ASSERT_TRUE(pty.WaitForText("log!now"));
  ASSERT_TRUE(pty.Settle());
  EXPECT_EQ(pty.screen().Row(0), "demo> log!");
  pty.Send("\r");
  ASSERT_TRUE(pty.WaitForText("line: [log!]"));
  std::ifstream in(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(written.size(), 20u + 21u);
  EXPECT_EQ(written.substr(20), "something went wrong\n");  // after the date and time
  std::remove(file.c_str());
}

}  // namespace
}  // namespace vorn::testing
