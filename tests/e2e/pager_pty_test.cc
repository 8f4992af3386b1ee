// The pager through the real program in a pseudo-terminal: off by default,
// on and auto, named by --pager or the pager command, a fake pager that
// records what it got, one that quits early (the command's walk stops),
// and the built-in pager where no other is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbwriter/db_writer.h"
#include "tests/console/pty_harness.h"
#include "tests/read_file.h"
#include "tests/temp_dir.h"

namespace vorn::testing {
namespace {

using dbwriter::BucketSpec;

constexpr int kRows = 30;

class PagerPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three keys at the top; "many" holds 100 buckets of 50 keys each, so
    // that a find through it writes far more than a pipe holds.
    BucketSpec many;
    const std::string value = "\x05" + std::string(40, 'v');
    for (int b = 0; b < 100; ++b) {
      BucketSpec inner;
      for (int k = 0; k < 50; ++k) inner.Put("hit-" + std::to_string(1000 + k), value);
      many.Nest("b" + std::to_string(1000 + b), std::move(inner));
    }
    BucketSpec root;
    root.Put("alpha",
             "\x05"
             "1")
        .Put("beta",
             "\x05"
             "2")
        .Nest("many", std::move(many));
    ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(root).bytes));
  }

  void Start(std::vector<std::string> args, std::vector<std::string> env) {
    args.insert(args.begin(), VORN_EXPLORER_BIN);
    args.push_back(db_);
    env.insert(env.end(), {"TERM=xterm", "NO_COLOR=1", "PAGER"});
    ASSERT_TRUE(pty_.Start(args, kRows, 100, env));
    ASSERT_TRUE(pty_.WaitForText("root>"));
    ASSERT_TRUE(pty_.WaitFor([&] { return (pty_.Settings().c_lflag & ECHO) == 0; }));
  }
  // Runs a line and waits for the prompt after it.
  void RunLine(const std::string& line, const std::string& prompt = "root> ") {
    const size_t from = pty_.output().size();
    pty_.Send(line + "\r");
    ASSERT_TRUE(pty_.WaitForOutput(prompt, from + line.size() + 1)) << line << "\n"
                                                                    << pty_.screen().Text();
  }
  void Quit() {
    pty_.Send("\x15quit\r");
    const auto status = pty_.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }
  std::string Recorder() const { return "VORN_PAGER=cat > " + got_; }

  tests::TempDir tmp_{"vorn-pager"};
  std::string db_ = tmp_.File("ctrl.db");
  std::string got_ = tmp_.File("got");
  PtySession pty_;
};

// What the recording pager got, per way of asking, for a short output
// (count) and one longer than the screen (la in a bucket of 100 keys).
TEST_F(PagerPty, OffOnAndAutoWithARecordingPager) {
  struct Case {
    std::vector<std::string> args;
    std::string mode_line;  // run first; empty: none
    bool short_paged, long_paged;
  } cases[] = {
      {{}, "", false, false},  // the default is off
      {{"--pager", "on"}, "", true, true},
      {{}, "pager on", true, true},
      {{"--pager", "auto"}, "", false, true},
      {{"--pager", "on"}, "pager off", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.mode_line);
    std::remove(got_.c_str());
    Start(c.args, {Recorder()});
    if (!c.mode_line.empty()) RunLine(c.mode_line);
    RunLine("count");
    // Both streams, in order, go to the pager when paged.
    EXPECT_EQ(tests::ReadFile(got_), c.short_paged ? "\nCount: 3\n\n" : "");
    EXPECT_EQ(pty_.screen().FindRow("Count: 3") >= 0, !c.short_paged) << pty_.screen().Text();
    std::remove(got_.c_str());
    RunLine("cd many", "many> ");
    RunLine("la", "many> ");
    const std::string got = tests::ReadFile(got_);
    if (c.long_paged) {
      EXPECT_NE(got.find("b1000  Bucket"), std::string::npos) << got;
      EXPECT_NE(got.find("b1099  Bucket"), std::string::npos) << got;
      EXPECT_EQ(pty_.screen().FindRow("b1099"), -1) << pty_.screen().Text();
    } else {
      EXPECT_EQ(got, "");
      EXPECT_GE(pty_.screen().FindRow("b1099"), 0) << pty_.screen().Text();
    }
    Quit();
  }
}

// A pager that quits after three lines: the prompt comes back, the rest of
// the output is dropped and find's walk stopped early (it opened a cursor
// in far fewer than the 100 buckets it would have searched).
TEST_F(PagerPty, QuittingThePagerStopsTheWalk) {
  Start({"--pager", "on"}, {"VORN_PAGER=head -n 3 > " + got_});
  RunLine("find --keys --limit 0 hit");
  const std::string got = tests::ReadFile(got_);
  EXPECT_EQ(got.substr(0, 1), "\n");
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 3) << got;
  RunLine("pager off");
  RunLine("stats-db");
  const int row = pty_.screen().FindRow("TxStats.CursorCount");
  ASSERT_GE(row, 0) << pty_.screen().Text();
  const std::string line = pty_.screen().Row(row);
  const long cursors = std::stol(line.substr(line.find_first_of("0123456789")));
  EXPECT_LT(cursors, 60) << line;
  EXPECT_EQ(pty_.screen().FindRow("found:"), -1);

  // The same find unpaged walks every bucket.
  RunLine("find --keys --limit 0 hit");
  RunLine("stats-db");
  const std::string all = pty_.screen().Row(pty_.screen().FindRow("TxStats.CursorCount"));
  EXPECT_GT(std::stol(all.substr(all.find_first_of("0123456789"))), cursors + 100) << all;
  Quit();
}

// No pager named and no less on the PATH: the built-in one shows a screen,
// a line for Enter, a screen for space, and q ends the output.
TEST_F(PagerPty, BuiltInPagerWhereNoneIsFound) {
  Start({"--pager", "auto"}, {"VORN_PAGER", "PATH=" + tmp_.path().string()});
  RunLine("cd many", "many> ");
  pty_.Send("la\r");
  ASSERT_TRUE(pty_.WaitForText("--More--")) << pty_.screen().Text();
  EXPECT_GE(pty_.screen().FindRow("b1020  Bucket"), 0) << pty_.screen().Text();
  EXPECT_EQ(pty_.screen().FindRow("b1030  Bucket"), -1) << pty_.screen().Text();
  pty_.Send("\r");
  ASSERT_TRUE(pty_.WaitFor([&] {
    return pty_.screen().FindRow("b1027  Bucket") >= 0 && pty_.screen().FindRow("--More--") >= 0;
  })) << pty_.screen().Text();
  pty_.Send(" ");
  ASSERT_TRUE(pty_.WaitForText("b1050  Bucket")) << pty_.screen().Text();
  const size_t from = pty_.output().size();
  pty_.Send("q");
  ASSERT_TRUE(pty_.WaitForOutput("many> ", from)) << pty_.screen().Text();
  EXPECT_EQ(pty_.screen().FindRow("b1099"), -1) << pty_.screen().Text();
  EXPECT_EQ(pty_.screen().FindRow("--More--"), -1) << pty_.screen().Text();
  RunLine("count", "many> ");
  EXPECT_GE(pty_.screen().FindRow("Count: 100"), 0) << pty_.screen().Text();
  Quit();
}

// Keys typed ahead of the prompt (one read may bring several) each answer
// a prompt in turn: two lines and a page, none dropped.
TEST_F(PagerPty, KeysTypedAheadEachAnswerAPrompt) {
  Start({"--pager", "on"}, {"VORN_PAGER", "PATH=" + tmp_.path().string()});
  RunLine("cd many", "many> ");
  pty_.Send("la\r");
  ASSERT_TRUE(pty_.WaitForText("--More--")) << pty_.screen().Text();
  pty_.Send("\r\r ");
  ASSERT_TRUE(pty_.WaitForText("b1050  Bucket")) << pty_.screen().Text();
  pty_.Send("q");
  ASSERT_TRUE(pty_.WaitFor([&] { return pty_.screen().FindRow("--More--") < 0; }))
      << pty_.screen().Text();
  Quit();
}

// A pager that does not run (one that fails at once, a missing program) is
// said once, and the output is written unpaged, for that command and the
// ones after it.
class PagerThatDoesNotRun : public PagerPty, public ::testing::WithParamInterface<std::string> {};

TEST_P(PagerThatDoesNotRun, IsSaidAndTheOutputWrittenUnpaged) {
  const std::string pager = GetParam() == "missing" ? tmp_.File("no-such-pager") : GetParam();
  Start({"--pager", "on"}, {"VORN_PAGER=" + pager});
  RunLine("ls");
  EXPECT_GE(pty_.screen().FindRow("alpha"), 0) << pty_.screen().Text();
  const std::string said = "Error: the pager did not run (" + pager + ", exit status ";
  EXPECT_NE(pty_.output().find(said), std::string::npos) << pty_.output();
  RunLine("count");
  EXPECT_GE(pty_.screen().FindRow("Count: 3"), 0) << pty_.screen().Text();
  EXPECT_EQ(pty_.output().find(said), pty_.output().rfind(said)) << "said once";
  Quit();
}

INSTANTIATE_TEST_SUITE_P(Pagers, PagerThatDoesNotRun, ::testing::Values("false", "missing"));

}  // namespace
}  // namespace vorn::testing
