// The real program in a pseudo-terminal: the prompt, the completion menu as
// the user types, entering a bucket from the menu, and the terminal's
// settings after the program ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/console/pty_harness.h"
#include "tests/e2e/million_keys.h"
#include "tests/e2e/rogue_writer.h"
#include "tests/e2e/run_program.h"
#include "dbwriter/db_writer.h"
#include "tests/temp_dir.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

class ShellPty : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = tmp_.File("ctrl.db");
    BucketSpec root;
    root.Nest("alpha", BucketSpec().Put("inside",
                                        "\x05"
                                        "1"));
    root.Put("beta",
             "\x05"
             "2");
    root.Nest("cherry", BucketSpec().Put("x",
                                         "\x05"
                                         "3"));
    ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(root).bytes));
    ASSERT_TRUE(pty_.Start({VORN_EXPLORER_BIN, db_}, 30, 100, {"TERM=xterm", "NO_COLOR=1"}));
    ASSERT_TRUE(pty_.WaitForText("root>"));
    ASSERT_TRUE(pty_.WaitFor([&] { return (pty_.Settings().c_lflag & ECHO) == 0; }));
  }

  int Row(std::string_view text) const { return pty_.screen().FindRow(text); }
  bool Shows(std::string_view text) {
    return pty_.WaitFor([&] { return Row(text) >= 0; });
  }
  void ExpectExitAndSettingsRestored(bool by_interrupt) {
    const auto status = pty_.WaitExit();
    ASSERT_TRUE(status.has_value());
    if (by_interrupt) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    EXPECT_TRUE(SameSettings(pty_.initial_settings(), pty_.Settings()));
  }

  tests::TempDir tmp_{"vorn-pty"};
  std::string db_;
  PtySession pty_;
};

TEST_F(ShellPty, TabOnAnEmptyLineWalksTheCommands) {
  const char* commands[][2] = {{"back", "go back one bucket level (alias b)"},
                               {"backup", "copy the database to a file"},
                               {"cd", "enter a bucket"},
                               {"check", "check the integrity of the file"},
                               {"clear", "clear the console"},
                               {"count", "number of keys in bucket"},
                               {"diff", "differences from another file"},
                               {"export", "write keys and values below here"},
                               {"find", "search keys and values below here"},
                               {"format", "output: text json jsonl csv tsv"},
                               {"get", "write a value's bytes alone"},
                               {"help", "prints help"},
                               {"list", "list keys"},
                               {"list-all", "list all keys"},
                               {"load", "new database file from records"},
                               {"meta", "both meta pages side by side"},
                               {"page", "one page decoded"},
                               {"pager", "page long output: on off auto"},
                               {"pages", "one row per page of the file"},
                               {"pwd", "print the full path"},
                               {"quit", "leave this horrible place"},
                               {"root", "return to the root node (alias r)"},
                               {"salvage", "recover what a damaged file holds"},
                               {"show", "print the full value of a key"},
                               {"space", "where the bytes of the file go"},
                               {"state", "state read: newest previous"},
                               {"stats-bucket", "show stats for the current bucket"},
                               {"stats-db", "show stats for the db"},
                               {"tree", "outline of the buckets below here"},
                               {"watch", "show commits as they land (--live)"}};
  for (const auto& c : commands) {
    pty_.Send("\t");
    ASSERT_TRUE(pty_.WaitFor([&] { return Row(std::string("root> ") + c[0]) >= 0; }))
        << c[0] << "\n"
        << pty_.screen().Text();
    const int row = Row(c[1]);
    ASSERT_GT(row, Row("root> ")) << c[1];
    EXPECT_NE(pty_.screen().Row(row).find(c[0]), std::string::npos);
  }
  EXPECT_EQ(Row("cls"), -1);
  pty_.Send("\x1b");  // Escape hides the menu
  ASSERT_TRUE(pty_.WaitFor([&] { return Row("outline of the buckets below here") < 0; }));
  pty_.Send("\x15quit\r");
  ExpectExitAndSettingsRestored(false);
}

TEST_F(ShellPty, CompletionFollowsWhatIsTyped) {
  pty_.Send("c");
  ASSERT_TRUE(Shows("enter a bucket"));
  EXPECT_GE(Row("clear the console"), 1);
  EXPECT_GE(Row("number of keys in bucket"), 1);
  EXPECT_EQ(Row("cls"), -1);
  EXPECT_EQ(Row("list keys"), -1);

  pty_.Send("\x15ls --skip ");
  ASSERT_TRUE(Shows("an integer"));
  EXPECT_GE(Row("<n>"), 1);

  // cd offers the buckets; Tab selects the first, Enter enters it.
  pty_.Send(
      "\x15"
      "cd ");
  ASSERT_TRUE(Shows("cherry"));
  EXPECT_GE(Row("alpha"), 1);
  EXPECT_EQ(Row("beta"), -1);  // a value, not a bucket
  pty_.Send("\t");
  ASSERT_TRUE(Shows("root> cd alpha"));
  pty_.Send("\r");
  ASSERT_TRUE(Shows("alpha>"));
  EXPECT_EQ(Row("cherry"), -1);  // the menu was erased before the command ran

  // Ctrl-D on an empty line is an empty command.
  pty_.Send("\x04");
  ASSERT_TRUE(Shows("Error: unknown command or bucket name"));
  pty_.Send("quit\r");
  ExpectExitAndSettingsRestored(false);
}

// What only a person at the terminal sees: the start line, output without
// a line end kept above the next prompt, the nearest command after a line
// that names nothing, and exit leaving as quit does.
TEST_F(ShellPty, HabitsOfATerminal) {
  EXPECT_EQ(Row("help lists the commands, quit leaves"), Row("root>") - 1) << pty_.screen().Text();
  pty_.Send("get beta\r");
  const auto below = [&](std::string_view text, std::string_view next) {
    const int r = Row(text);
    return r >= 0 && r + 2 < 30 && pty_.screen().Row(r + 1) == next &&
           pty_.screen().Row(r + 2) == "root>";
  };
  // The value "2" has no line end: the prompt goes to the next row.
  ASSERT_TRUE(pty_.WaitFor([&] { return below("root> get beta", "2"); })) << pty_.screen().Text();
  pty_.Send("get --text beta\r");
  ASSERT_TRUE(pty_.WaitFor([&] { return below("root> get --text beta", "2"); }))
      << pty_.screen().Text();
  struct Case {
    std::string typed, hint;
  } cases[] = {
      {"lsit", "did you mean list? help lists the commands"},
      {"STATS-DB", "did you mean stats-db? help lists the commands"},
      {"zzzzzz", "help lists the commands, quit leaves"},
  };
  for (const Case& c : cases) {
    pty_.Send(c.typed + "\r");
    ASSERT_TRUE(pty_.WaitFor([&] {
      const int r = Row("root> " + c.typed);
      return r >= 0 && r + 2 < 30 &&
             pty_.screen().Row(r + 1).ends_with("Error: unknown command or bucket name") &&
             pty_.screen().Row(r + 2) == c.hint;
    })) << pty_.screen().Text();
  }
  // clear leaves the cursor at the top, at the start of a row: no row is
  // added above the prompt.
  pty_.Send("clear\r");
  ASSERT_TRUE(pty_.WaitFor([&] { return pty_.screen().Row(0) == "root>"; }))
      << pty_.screen().Text();
  pty_.Send("exit\r");
  ExpectExitAndSettingsRestored(false);
}

TEST_F(ShellPty, FindOptionsCompleteAndFindAndTreeRun) {
  pty_.Send("find --");
  ASSERT_TRUE(Shows("--values search value texts only"));
  EXPECT_GE(Row("--keys search key names only"), 1);
  pty_.Send("v\t");
  ASSERT_TRUE(Shows("root> find --values"));
  pty_.Send(" 3\r");
  ASSERT_TRUE(Shows("cherry  x  string  3"));
  ASSERT_TRUE(Shows("found: 1, buckets searched: 3, limit: 100"));
  pty_.Send("tree\r");
  ASSERT_TRUE(Shows("root (3 keys, 2 buckets)"));
  EXPECT_TRUE(Shows("  alpha (1 key)"));  // the outline may come in more than one write
  pty_.Send("quit\r");
  ExpectExitAndSettingsRestored(false);
}

// A pasted block runs line by line, each line shown after its prompt as if
// typed; a last line without its line break waits in the editor.
TEST(ShellPtyPaste, PastedBlocksRunLineByLine) {
  struct Case {
    std::string paste;
    std::vector<std::string> shown;  // in order, each on a row below the one before
    std::string left;                // the prompt row waiting at the end
  } cases[] = {
      {"cd alpha\npwd\n", {"root> cd alpha", "alpha> pwd", "alpha"}, "alpha>"},
      {"cd alpha\r\ncount\r\nback", {"root> cd alpha", "alpha> count", "Count: 1"}, "alpha> back"},
      {"count\ncd alpha\npwd", {"root> count", "Count: 3", "root> cd alpha"}, "alpha> pwd"},
  };
  tests::TempDir tmp{"vorn-pty-paste"};
  const std::string db = tmp.File("ctrl.db");
  BucketSpec root;
  root.Nest("alpha", BucketSpec().Put("inside",
                                      "\x05"
                                      "1"));
  root.Put("beta",
           "\x05"
           "2")
      .Put("gamma",
           "\x05"
           "3");
  ASSERT_TRUE(dbwriter::WriteFile(db, dbwriter::Build(root).bytes));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paste);
    PtySession pty;
    ASSERT_TRUE(pty.Start({VORN_EXPLORER_BIN, db}, 30, 100, {"TERM=xterm", "NO_COLOR=1"}));
    ASSERT_TRUE(pty.WaitForText("root>"));
    ASSERT_TRUE(pty.WaitFor([&] { return (pty.Settings().c_lflag & ECHO) == 0; }));
    pty.Send("\x1b[200~" + c.paste + "\x1b[201~");
    // Each text is a whole row, below the row of the text before it.
    int below = -1;
    const auto rowBelow = [&](const std::string& text) {
      for (int r = below + 1; r < 30; ++r) {
        if (pty.screen().Row(r) == text) return r;
      }
      return -1;
    };
    for (const std::string& text : c.shown) {
      ASSERT_TRUE(pty.WaitFor([&] { return rowBelow(text) >= 0; })) << text << "\n"
                                                                    << pty.screen().Text();
      below = rowBelow(text);
    }
    ASSERT_TRUE(pty.WaitFor([&] { return pty.screen().Row(pty.screen().cursor_row()) == c.left; }))
        << pty.screen().Text();
    EXPECT_EQ(pty.screen().FindRow("Error"), -1) << pty.screen().Text();
    pty.Send("\x15quit\r");
    const auto status = pty.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }
}

TEST_F(ShellPty, HelpOffersCommandsAndPrintsOnesDetail) {
  pty_.Send("help st");
  ASSERT_TRUE(Shows("show stats for the current bucket"));
  EXPECT_GE(Row("show stats for the db"), 1);
  EXPECT_EQ(Row("enter a bucket"), -1);
  pty_.Send("\x15help ");
  ASSERT_TRUE(Shows("enter a bucket"));
  pty_.Send("ls\r");
  ASSERT_TRUE(Shows("Usage:    list [--skip <n>]"));
  // The options as the menu describes them.
  EXPECT_GE(Row("  --limit <n>    limits the results n keys (-1=no limit)"), 1);
  EXPECT_GE(Row("Aliases:  ls"), 1);
  EXPECT_GE(Row("Example:  ls --prefix net --limit 5"), 1);
  pty_.Send("quit\r");
  ExpectExitAndSettingsRestored(false);
}

// The history file through the real program: named by --history or by
// VORN_HISTORY, written owner-only as lines are entered, recalled by the
// next run; nothing is written without it, nor when input is no terminal.
TEST(ShellPtyHistory, KeptAcrossRunsOnlyWhenAskedAndOnATerminal) {
  tests::TempDir tmp{"vorn-pty-history"};
  const std::string db = tmp.File("ctrl.db");
  ASSERT_TRUE(dbwriter::WriteFile(db, dbwriter::Build(BucketSpec().Put("beta",
                                                                       "\x05"
                                                                       "2"))
                                          .bytes));
  const std::string history = tmp.File("history");
  const auto session = [&](std::vector<std::string> args, std::vector<std::string> env,
                           const std::function<void(PtySession&)>& typing) {
    PtySession pty;
    args.insert(args.begin(), VORN_EXPLORER_BIN);
    env.insert(env.end(), {"TERM=xterm", "NO_COLOR=1", "HOME=" + tmp.path().string()});
    ASSERT_TRUE(pty.Start(args, 30, 100, env));
    ASSERT_TRUE(pty.WaitForText("root>"));
    ASSERT_TRUE(pty.WaitFor([&] { return (pty.Settings().c_lflag & ECHO) == 0; }));
    typing(pty);
    const auto status = pty.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  };
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  // Without the option: nothing beside the database.
  session({db}, {}, [](PtySession& pty) { pty.Send("count\rquit\r"); });
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);

  session({"--history", history, db}, {}, [](PtySession& pty) {
    pty.Send("count\r");
    ASSERT_TRUE(pty.WaitForText("Count: 1"));
    pty.Send(" show beta\r");  // a leading space keeps a line out of the file
    pty.Send("quit\r");
  });
  EXPECT_EQ(slurp(history), "count\nquit\n");
  struct stat st {};
  ASSERT_EQ(::stat(history.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next run, named by the environment, recalls the lines.
  session({db}, {"VORN_HISTORY=" + history}, [](PtySession& pty) {
    pty.Send("\x1b[A\x1b[A");
    ASSERT_TRUE(pty.WaitForText("root> count"));
    pty.Send("\r");
    ASSERT_TRUE(pty.WaitForText("Count: 1"));
    pty.Send("quit\r");
  });
  EXPECT_EQ(slurp(history), "count\nquit\ncount\nquit\n");

  // Piped input: the file is neither created nor written.
  const std::string piped = tmp.File("piped-history");
  const e2e::RunResult r = e2e::RunProgram(VORN_EXPLORER_BIN, {"--history", piped, db},
                                           "count\nquit\n", {"VORN_HISTORY=" + history});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(piped));
  EXPECT_EQ(slurp(history), "count\nquit\ncount\nquit\n");
}

// A history file that is the database itself, under its own name or a
// link's, is refused with an error line: the database stays byte for byte
// as it was, and the shell runs on without a history.
TEST(ShellPtyHistory, NeverTheDatabase) {
  tests::TempDir tmp{"vorn-pty-history-db"};
  const std::string db = tmp.File("ctrl.db");
  const std::string image = dbwriter::Build(BucketSpec().Put("beta",
                                                             "\x05"
                                                             "2"))
                                .bytes;
  ASSERT_TRUE(dbwriter::WriteFile(db, image));
  const std::string link = tmp.File("history-link");
  fs::create_symlink(db, link);
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"--history", db}, std::vector<std::string>{"--history", link},
        std::vector<std::string>{"VORN_HISTORY=" + db}}) {
    PtySession pty;
    std::vector<std::string> args = {VORN_EXPLORER_BIN, db};
    std::vector<std::string> env = {"TERM=xterm", "NO_COLOR=1", "HOME=" + tmp.path().string()};
    if (how.size() == 2) args.insert(args.begin() + 1, how.begin(), how.end());
    if (how.size() == 1) env.push_back(how[0]);
    ASSERT_TRUE(pty.Start(args, 30, 200, env));
    ASSERT_TRUE(pty.WaitForText("is the database file; the history is not kept"))
        << pty.screen().Text();
    ASSERT_TRUE(pty.WaitForText("root>"));
    pty.Send("count\r");
    ASSERT_TRUE(pty.WaitForText("Count: 1"));
    pty.Send("quit\r");
    const auto status = pty.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(slurp(db), image) << how.back();
  }
}

// A file name that holds escape sequences (an OSC title, a colour) reaches
// the terminal in log and error lines with visible escapes, as a key does.
TEST(ShellPtyNames, FileNamesInLogAndErrorLinesAreShownSafe) {
  tests::TempDir tmp{"vorn-pty"};
  const std::string folder = tmp.File("x\x1b]2;owned\x07");
  fs::create_directory(folder);
  const std::string db = folder + "/ctrl.db";
  ASSERT_TRUE(dbwriter::WriteFile(db, dbwriter::Build(BucketSpec().Put("k", "\x05v")).bytes));
  const std::string target = tmp.File("no\x1b[31m") + "/copy.db";
  PtySession pty;
  ASSERT_TRUE(pty.Start({VORN_EXPLORER_BIN, db, "-c", "backup " + target}, 24, 200,
                        {"TERM=xterm", "NO_COLOR=1"}));
  ASSERT_TRUE(pty.WaitExit().has_value());
  const std::string& out = pty.output();
  EXPECT_EQ(out.find("\x1b]2;"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[31m"), std::string::npos) << out;
  EXPECT_NE(out.find("opening db file: " + tmp.File("x\\x1b]2;owned\\x07")), std::string::npos)
      << out;
  EXPECT_NE(out.find("Error: create " + tmp.File("no\\x1b[31m")), std::string::npos) << out;
}

TEST_F(ShellPty, InterruptPutsTheTerminalBack) {
  pty_.Send("cd al");
  ASSERT_TRUE(Shows("alpha"));
  pty_.Send("\x03");
  ExpectExitAndSettingsRestored(true);
}

// The first completion in a bucket of a million keys comes in steps: the
// first rows with the ellipsis row under them while the rest is gathered,
// typing taken meanwhile, and the marker gone once the list is whole.
TEST(ShellPtyLargeBucket, TheFirstCompletionIsGatheredWhileTypingGoesOn) {
  tests::TempDir tmp{"vorn-pty-large"};
  const std::string db = tmp.File("ctrl.db");
  ASSERT_TRUE(dbwriter::WriteFile(db, dbwriter::Build(e2e::MillionKeys("\x05v")).bytes));
  PtySession pty;
  ASSERT_TRUE(pty.Start({VORN_EXPLORER_BIN, db}, 30, 100, {"TERM=xterm", "NO_COLOR=1"}));
  ASSERT_TRUE(pty.WaitForText("root>"));
  const size_t from = pty.output().size();
  pty.Send("show ");
  ASSERT_TRUE(pty.WaitForOutput("\u2026", from, 30000)) << pty.screen().Text();
  EXPECT_GE(pty.screen().FindRow("key-0000000"), 0) << pty.screen().Text();
  // Typed while the walk goes on: the menu narrows to it.
  pty.Send("KEY-09999");
  ASSERT_TRUE(pty.WaitFor(
      [&] {
        return pty.screen().FindRow("key-0999900") >= 0 && pty.screen().FindRow("\u2026") < 0;
      },
      60000))
      << pty.screen().Text();
  EXPECT_EQ(pty.screen().FindRow("key-0000000"), -1);
  pty.Send("\x15quit\r");
  const auto status = pty.WaitExit(30000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// The first completion after "cd " lists the whole current bucket. With a
// million keys that walk is long, and the file is cut short and put back
// over and over while it runs: the completion may come up empty, but the
// shell lives on and answers the next command.
TEST(ShellPtyChangingFile, TheFirstCompletionSurvivesTheFileShrinkingUnderIt) {
  const std::string db =
      (fs::temp_directory_path() / ("vorn-pty-shrink-" + std::to_string(::getpid()) + ".db"))
          .string();
  ASSERT_TRUE(dbwriter::WriteFile(db, dbwriter::Build(e2e::MillionKeys("\x05v")).bytes));
  PtySession pty;
  ASSERT_TRUE(pty.Start({VORN_EXPLORER_BIN, db}, 30, 100, {"TERM=xterm", "NO_COLOR=1"}));
  ASSERT_TRUE(pty.WaitForText("root>"));

  e2e::RogueWriter writer;
  e2e::RogueWriter::Options options;
  options.phases = {e2e::RogueWriter::Phase::kShrink};
  options.pause_us = 20000;
  ASSERT_TRUE(writer.Start(db, options));
  for (int i = 0; i < 5; ++i) {
    pty.Send("cd ");
    pty.WaitFor([] { return false; }, 400);
    pty.Send("\x15");  // clear the line: the next "cd " completes afresh
  }
  (void)writer.Stop();

  // The file is whole again: the next command reads all of it.
  pty.Send(
      "\x15"
      "count\r");
  EXPECT_TRUE(pty.WaitForText("Count: 1000000", 30000));
  pty.Send("quit\r");
  const auto status = pty.WaitExit(30000);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  fs::remove(db);
}

// watch on a terminal waits for commits until a key is pressed, then the
// prompt comes back and the terminal is as it was.
TEST(ShellPtyLive, AKeyEndsWatch) {
  tests::TempDir tmp{"vorn-pty-watch"};
  const std::string db = tmp.File("ctrl.db");
  ASSERT_TRUE(dbwriter::WriteFile(db, dbwriter::Build(BucketSpec().Put("k",
                                                                       "\x05"
                                                                       "1"))
                                          .bytes));
  PtySession pty;
  ASSERT_TRUE(pty.Start({VORN_EXPLORER_BIN, "--live", db}, 30, 100, {"TERM=xterm", "NO_COLOR=1"}));
  ASSERT_TRUE(pty.WaitForText("root [live]>"));
  pty.Send("watch --interval 10\r");
  ASSERT_TRUE(pty.WaitForText("(any key stops)"));
  const int watching = pty.screen().FindRow("(any key stops)");
  pty.Send("x");
  // The prompt again, below the line that said the watch began.
  ASSERT_TRUE(pty.WaitFor([&] {
    for (int row = watching + 1; row < 30; ++row) {
      if (pty.screen().Row(row).find("root [live]>") != std::string::npos) return true;
    }
    return false;
  }));
  pty.Send("quit\r");
  const auto status = pty.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(SameSettings(pty.initial_settings(), pty.Settings()));
}

}  // namespace
}  // namespace vorn::testing
