// The command line as scripts use it: -c and -f runs, --bail, options
// anywhere, usage errors, and the exit status of each way a run ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwriter/db_writer.h"
#include "tests/e2e/run_program.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

const char kUsageErr[] = "\n\nUsage: \n\n";

class Scripting : public ::testing::Test {
 protected:
  void SetUp() override {
    BucketSpec root;
    root.Put("host",
             "\x05"
             "a");
    root.Nest("sub", BucketSpec().Put("x",
                                      "\x05"
                                      "y"));
    root.Nest("a;b", BucketSpec()
                         .Put("p",
                              "\x05"
                              "1")
                         .Put("q",
                              "\x05"
                              "2")
                         .Put("r",
                              "\x05"
                              "3"));
    db_ = tmp_.File("ctrl.db");
    ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(root).bytes));
  }

  std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path = tmp_.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    RunResult r = RunProgram(VORN_EXPLORER_BIN, args, input, {"NO_COLOR="});
    r.err = StripLogPrefixes(r.err);
    return r;
  }

  std::string Opening() const { return "opening db file: " + db_ + "\n"; }

  tests::TempDir tmp_{"vorn-script"};
  std::string db_;
};

TEST_F(Scripting, CommandRunsAndTheirStatuses) {
  const std::string count = "\n\n";  // count's empty lines on standard error
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int64_t status;
    std::string out;
    std::string errAfterOpening;
  } cases[] = {
      {{db_, "-c", "count"}, "", 0, "Count: 3\n", count},
      // Options after the path or before it; standard input is not read.
      {{"-c", "count", db_}, "pwd\n", 0, "Count: 3\n", count},
      {{db_, "--command", "cd sub; count", "-c", "pwd"}, "", 0, "Count: 1\n", count + "sub\n"},
      // A ';' inside double quotes belongs to the command.
      {{db_, "-c", "\"a;b\";count"}, "", 0, "Count: 3\n", count},
      {{db_, "--command=cd sub;;  ;count"}, "", 0, "Count: 1\n", count},
      // A failing command is named and the run goes on, ending with 1.
      {{db_, "-c", "nosuch", "-c", "count"},
       "",
       1,
       "Count: 3\n",
       "\"nosuch\": Error: unknown command or bucket name\n" + count},
      {{db_, "-c", "back;count"},
       "",
       1,
       "Count: 3\n",
       "\"back\": Error: already at root\n" + count},
      // --bail ends the run at the first failure.
      {{db_, "--bail", "-c", "count;nosuch;pwd"},
       "",
       1,
       "Count: 3\n",
       count + "\"nosuch\": Error: unknown command or bucket name\n"},
      // quit ends the run well; nothing after it runs.
      {{db_, "-c", "quit", "-c", "nosuch"}, "", 0, "", ""},
      // Plain standard input keeps its status 0 unless --bail is given.
      {{db_},
       "nosuch\ncount\n",
       0,
       "Count: 3\n",
       "Error: unknown command or bucket name\n" + count},
      {{db_, "--bail"}, "nosuch\ncount\n", 1, "", "Error: unknown command or bucket name\n"},
      {{db_, "--bail"}, "count\n", 0, "Count: 3\n", count},
      // On a pipe: no hint after a mistyped command, nothing added after
      // a value without a line end, and exit leaves as quit does.
      {{db_}, "lsit\nget host\nexit\ncount\n", 0, "a", "Error: unknown command or bucket name\n"},
      {{db_, "-c", "get --text host"}, "", 0, "a\n", ""},
      // --format runs as the format command before the first command.
      {{db_, "--format", "json", "-c", "cd sub;count"},
       "",
       0,
       "{\"command\":\"count\",\"path\":[\"sub\"],\"count\":1}\n",
       ""},
      {{"--format=jsonl", db_}, "pwd\n", 0, "{\"command\":\"pwd\",\"path\":[]}\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Run(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, Opening() + c.errAfterOpening);
  }
}

TEST_F(Scripting, ScriptFilesSkipCommentsAndNameTheFailingLine) {
  const std::string script =
      WriteText("check.vorn", "# a runbook\n\n  cd sub\n  # indented comment\nnosuch\r\ncount\n");
  RunResult r = Run({db_, "-f", script});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Count: 1\n");
  EXPECT_EQ(r.err, Opening() + script + ":5: Error: unknown command or bucket name\n\n\n");

  // "-" reads the script from standard input; -c and -f run in the order given.
  RunResult mixed = Run({db_, "-c", "cd sub", "-f", "-", "-c", "pwd"}, "# from a pipe\ncount\n");
  EXPECT_EQ(mixed.status, 0);
  EXPECT_EQ(mixed.out, "Count: 1\n");
  EXPECT_EQ(mixed.err, Opening() + "\n\nsub\n");

  RunResult bailed = Run({db_, "--bail", "-f", script, "-c", "pwd"});
  EXPECT_EQ(bailed.status, 1);
  EXPECT_EQ(bailed.out, "");
  EXPECT_EQ(bailed.err, Opening() + script + ":5: Error: unknown command or bucket name\n");

  const std::string missing = tmp_.File("missing.vorn");
  RunResult absent = Run({db_, "-f", missing, "-c", "count"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.out, "Count: 3\n");
  EXPECT_EQ(absent.err.rfind(Opening() + "Error: open " + missing + ": ", 0), 0u) << absent.err;
}

// A script that cannot be read on is an error naming the file and the line,
// never its end: a folder, a line past the bound of 1 MiB (a file without
// line ends is read no further than that).
TEST_F(Scripting, AScriptThatCannotBeReadIsAnError) {
  const std::string folder = tmp_.File("scripts");
  fs::create_directory(folder);
  const std::string endless = WriteText("endless.vorn", "count\n" + std::string(3 << 20, 'x'));
  struct Case {
    std::string script, error;
  } cases[] = {
#ifdef _WIN32
      {folder, "Error: open " + folder + ": "},  // a folder does not even open
#else
      {folder, folder + ":1: Error: read: "},
#endif
      {endless, endless + ":2: Error: line longer than 1 MiB\n"},
#ifndef _WIN32
      {"/dev/zero", "/dev/zero:1: Error: line longer than 1 MiB\n"},
#endif
  };
  for (const Case& c : cases) {
    const std::string counted = c.script == endless ? "Count: 3\n" : "";
    RunResult r = Run({db_, "-f", c.script, "-c", "count"});
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_EQ(r.out, counted + "Count: 3\n") << c.script;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    RunResult bailed = Run({db_, "--bail", "-f", c.script, "-c", "count"});
    EXPECT_EQ(bailed.status, 1) << c.script;
    EXPECT_EQ(bailed.out, counted) << c.script;
  }
}

TEST_F(Scripting, ACheckThatFindsProblemsFailsTheRun) {
  dbwriter::Image img = dbwriter::Build(BucketSpec().Put("k",
                                                         "\x05"
                                                         "v"));
  // The root's leaf listed as free while it is in use.
  dbwriter::damage::SetFreeList(img, {img.layout.bucket_roots.at("")});
  const std::string damaged = tmp_.File("damaged.db");
  ASSERT_TRUE(dbwriter::WriteFile(damaged, img.bytes));
  RunResult r = Run({damaged, "-c", "check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("1 problem"), std::string::npos) << r.out;
  EXPECT_EQ(Run({db_, "-c", "check"}).status, 0);
  // The same in every machine format, and --bail stops at it.
  for (const char* format : {"json", "jsonl", "csv", "tsv"}) {
    RunResult m = Run({damaged, "--format", format, "-c", "check"});
    EXPECT_EQ(m.status, 1) << format;
    EXPECT_NE(m.out.find("problem_count"), std::string::npos) << format << m.out;
    EXPECT_EQ(Run({db_, "--format", format, "-c", "check"}).status, 0) << format;
    RunResult bailed = Run({damaged, "--format", format, "--bail", "-c", "check; pwd"});
    EXPECT_EQ(bailed.status, 1) << format;
    EXPECT_EQ(bailed.out.find("pwd"), std::string::npos) << format << bailed.out;
  }
  RunResult textBail = Run({damaged, "--bail", "-c", "check; count"});
  EXPECT_EQ(textBail.status, 1);
  EXPECT_EQ(textBail.out.find("Count:"), std::string::npos) << textBail.out;
}

TEST_F(Scripting, UsageErrorsAndAnswers) {
  const std::string tryHelp = "Try 'vorn-db-explorer --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the error line; the pointer to --help follows it
  } cases[] = {
      {{db_, "--bogus"}, "Error: unknown option: --bogus"},
      {{"-z", db_}, "Error: unknown option: -z"},
      // A long option a slip or two away from one names it.
      {{db_, "--fromat", "json"}, "Error: unknown option: --fromat; did you mean --format?"},
      {{"--colour=never", db_}, "Error: unknown option: --colour=never; did you mean --color?"},
      {{db_, "--quite"}, "Error: unknown option: --quite; did you mean --quiet?"},
      {{db_, db_}, "Error: unexpected argument: " + db_},
      {{db_, "count"}, "Error: unexpected argument: count"},
      {{db_, "-c"}, "Error: Option 'c' is missing an argument"},
      {{db_, "--timeout", "soon"}, "Error: --timeout wants a number of seconds, not 'soon'"},
      {{db_, "--color", "pink"}, "Error: --color wants auto, always or never, not 'pink'"},
      {{db_, "--format", "xml"}, "Error: --format wants text, json, jsonl, csv or tsv, not 'xml'"},
      {{"--live"}, "Error: no path supplied after --live"},
      {{"-c", "count", "--live"}, "Error: no path supplied after --live"},
      {{"-c", "count"}, "Error: no database path given"},
      {{"-q", ""}, "Error: no database path given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err + "\n" + tryHelp);
    EXPECT_EQ(r.out, "");  // nothing ran, no usage text
  }
  // --help: the whole text on standard output, in order; the word help
  // keeps the text split over both streams.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"--help", db_}, {"--live", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("\n'vorn-db-explorer' is an interactive shell", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("files\n\nUsage: \n\tvorn-db-explorer [help|version|<ctrl.db>]\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "n\n\n");  // "...the version\n" and the last line end
  }
  RunResult word = Run({"help"});
  EXPECT_EQ(word.status, 0);
  EXPECT_EQ(word.err, kUsageErr);
  EXPECT_EQ(word.out.rfind("'vorn-db-explorer' is an interactive shell", 0), 0u) << word.out;
  for (const std::string flag : {"-V", "--version"}) {
    RunResult r = Run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Version: v", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "\n\n");
  }
}

// -q: a run that goes well says nothing but its results; errors and
// findings still come.
TEST_F(Scripting, QuietLeavesOutAllButErrors) {
  dbwriter::Image img = dbwriter::Build(BucketSpec().Put("k",
                                                         "\x05"
                                                         "v"));
  dbwriter::damage::SetFreeList(img, {img.layout.bucket_roots.at("")});
  const std::string damaged = tmp_.File("damaged.db");
  ASSERT_TRUE(dbwriter::WriteFile(damaged, img.bytes));
  const std::string copy = tmp_.File("copy.db"), json = tmp_.File("all.json");
  struct Case {
    std::vector<std::string> args;
    int64_t status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-q", db_, "-c", "check"}, 0, "", ""},
      {{db_, "--quiet", "-c", "backup " + copy}, 0, "", ""},
      {{db_, "-q", "-c", "export " + json}, 0, "", ""},
      {{"-q", db_, "-c", "count"}, 0, "Count: 3\n", "\n\n"},
      {{"-q", db_, "-c", "cd nothing"}, 1, "", "\"cd nothing\": Error: invalid bucket name\n"},
      {{"-q", tmp_.File("missing.db")}, kStatusMinusOne, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.status == kStatusMinusOne) {
      // The failed open keeps its error and usage text.
      EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
      continue;
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(json));
  // A machine format's result is data, not a note: -q keeps it.
  RunResult machine = Run({"-q", "--format", "json", db_, "-c", "check"});
  EXPECT_EQ(machine.status, 0);
  EXPECT_EQ(machine.out.rfind("{\"command\":\"check\"", 0), 0u) << machine.out;
  EXPECT_EQ(machine.err, "");
  // A damaged file's problems are the trouble -q is for.
  RunResult problems = Run({"-q", damaged, "-c", "check"});
  EXPECT_EQ(problems.status, 1);
  EXPECT_NE(problems.out.find("1 problem"), std::string::npos) << problems.out;
  EXPECT_EQ(problems.err.find("opening db file"), std::string::npos) << problems.err;
}

// "--" ends the options: a file named like one can be opened.
TEST_F(Scripting, DoubleDashOpensAFileNamedLikeAnOption) {
  fs::copy_file(db_, tmp_.path() / "-x.db");
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp_.path());
  RunResult r = Run({"-c", "count", "--", "-x.db"});
  RunResult refused = Run({"-c", "count", "-x.db"});
  fs::current_path(cwd);  // Windows cannot remove a working directory
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Count: 3\n");
  EXPECT_EQ(r.err, "opening db file: -x.db\n\n\n");
  EXPECT_EQ(refused.status, 2);
}

TEST_F(Scripting, ColorChoiceOverridesTheEnvironment) {
  RunResult always = Run({db_, "--color", "always", "-c", "ls"});
  EXPECT_NE(always.out.find("\x1b["), std::string::npos) << always.out;
  RunResult never = Run({db_, "--color=never", "-c", "ls"});
  EXPECT_EQ(never.out.find("\x1b["), std::string::npos) << never.out;
}

}  // namespace
}  // namespace vorn::e2e
