// Typed lines through ExecuteLine, the handlers and both reports, on a real
// database file.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "shell/handlers.h"
#include "shell/root.h"
#include "shell/stats_reports.h"
#include "console/color.h"
#include "console/output.h"
#include "tests/shell/test_db.h"

namespace vorn::shell {
namespace {

using dbwriter::BucketSpec;
using testing::Str;
using testing::StripLogPrefixes;

// The root has eight entries: six buckets and two plain values. Below a runs the chain b, c, d, e
// with one key at each level, ending in leaf, which makes 8 + 5 = 13 keys in the whole tree. The
// buckets b, count and r share their names with commands or aliases, and others hold a blank, a
// dot or a lone quote, so that name parsing has something to trip over.
BucketSpec Tree() {
  BucketSpec deep;
  deep.Put("leaf", Str("bottom"));
  BucketSpec a;
  a.Nest("b", BucketSpec().Nest("c", BucketSpec().Nest("d", BucketSpec().Nest("e", deep))));
  BucketSpec root;
  root.Nest("a", a).Nest("count", BucketSpec()).Nest("r", BucketSpec());
  root.Nest("list of users", BucketSpec()).Nest("a.b", BucketSpec()).Nest("\"q", BucketSpec());
  root.Put("value", Str("multi\nline\tvalue")).Put("empty", "");
  return root;
}

class LoopTest : public ::testing::Test {
 protected:
  // The expected texts are plain, so escape sequences for colour would break the comparisons;
  // TearDown resets the setting for tests that run later in the same process.
  void SetUp() override { console::SetColorEnabledForTest(false); }
  void TearDown() override { console::ResetColorForTest(); }
};

// A bare word is tried as a command before it is tried as a bucket, so r stays at the root while
// "r" in quotes enters the bucket. After cd the quotes are part of the name, hence the error for
// cd "count". A quote without its partner is taken literally, back ignores its argument (back 3
// from a.b gives a), and a tab does not end the command word.
TEST_F(LoopTest, Lines) {
  struct Case {
    std::vector<std::string> lines;
    std::string path;  // pwd afterwards
    std::string err;   // standard error of the lines, log prefixes removed
  } cases[] = {
      {{"cd a"}, "a", ""},
      {{"  cd   a  "}, "a", ""},
      {{"a", "b"}, "root", ""},  // b is the alias of back
      {{"a", "\"b\"", "c", "d", "e"}, "a.b.c.d.e", ""},
      {{"cd a", "cd  ..  "}, "root", ""},
      {{"cd .."}, "root", "Error: already at root\n"},
      {{"back"}, "root", "Error: already at root\n"},
      {{"b"}, "root", "Error: already at root\n"},
      {{"root"}, "root", ""},
      {{"cd a", "cd b", "back 3"}, "a", ""},
      {{"cd"}, "root", "Error: invalid bucket name\n"},
      {{"cd nothing"}, "root", "Error: invalid bucket name\n"},
      {{"cd value"}, "root", "Error: not a bucket\n"},
      {{"cd empty"}, "root", "Error: not a bucket\n"},
      {{"cd \"count\""}, "root", "Error: invalid bucket name\n"},
      {{"cd count"}, "count", ""},
      {{"\"count\""}, "count", ""},
      {{"\"r\""}, "r", ""},
      {{"r"}, "root", ""},
      {{"\"list of users\""}, "list of users", ""},
      {{"a.b"}, "a.b", ""},
      {{"\"q"}, "\"q", ""},
      {{""}, "root", "Error: unknown command or bucket name\n"},
      {{" \t "}, "root", "Error: unknown command or bucket name\n"},
      {{"\"\""}, "root", "Error: unknown command or bucket name\n"},
      {{"cd\ta"}, "root", "Error: unknown command or bucket name\n"},
      {{"LIST"}, "root", "Error: unknown command or bucket name\n"},
      {{"value"}, "root", "Error: unknown command or bucket name\n"},
  };
  for (const auto& c : cases) {
    // A fresh database for each case, so the bucket one case ends in is not where the next begins.
    testing::TestDb db(Tree());
    CommandRegistry registry = NewShellRegistry();
    console::Capture cap;
    for (const auto& line : c.lines) ExecuteLine(db.state(), registry, line);
    EXPECT_EQ(StripLogPrefixes(cap.err()), c.err) << c.lines[0];
    EXPECT_EQ(cap.out(), "") << c.lines[0];
    // pwd answers on standard error, so it gets a capture of its own, apart from the errors
    // checked above.
    console::Capture pwd;
    ExecuteLine(db.state(), registry, "pwd");
    EXPECT_EQ(pwd.err(), c.path + "\n") << c.lines[0];
  }
}

// A bucket may be named "..": given by its bytes it is entered, typed it
// steps up.
TEST_F(LoopTest, AKeyGivenByItsBytesIsAlwaysAKey) {
  BucketSpec root;
  root.Nest("..", BucketSpec().Nest("..", BucketSpec().Put("k", Str("v"))));
  testing::TestDb db(root);
  CommandRegistry registry = NewShellRegistry();
  auto pwdAfter = [&](const std::string& line) {
    console::Capture cap;
    ExecuteLine(db.state(), registry, line);
    EXPECT_EQ(StripLogPrefixes(cap.err()), "") << line;
    console::Capture pwd;
    ExecuteLine(db.state(), registry, "pwd");
    return pwd.err();
  };
  const std::string one = pwdAfter("cd --key-hex 2e2e");
  EXPECT_NE(one, "root\n");
  EXPECT_NE(pwdAfter("cd --key-hex=2e2e"), one);  // one level further down
  EXPECT_EQ(pwdAfter("cd .."), one);
  EXPECT_EQ(pwdAfter("cd .."), "root\n");
}

TEST_F(LoopTest, ShowCountClearAndPrompt) {
  testing::TestDb db(Tree());
  CommandRegistry registry = NewShellRegistry();
  auto run = [&](const std::string& line) {
    console::Capture cap;
    ExecuteLine(db.state(), registry, line);
    return cap.interleaved();
  };
  EXPECT_EQ(run("show  value "), "2:multi\nline\tvalue\n");
  EXPECT_EQ(run("show a"), "2:nil\n");
  EXPECT_EQ(run("show nothing"), "2:nil\n");
  EXPECT_EQ(run("show"), "2:nil\n");
  EXPECT_EQ(run("count"), "2:\n1:Count: 8\n2:\n");
  EXPECT_EQ(run("clear"), "1:\x1b[H\x1b[2J");
  EXPECT_EQ(run("list list"),
            "2:\n1:Key            Type    Value               \n"
            "\"q             Bucket  ...                 \n"
            "a              Bucket  ...                 \n"
            "a.b            Bucket  ...                 \n"
            "count          Bucket  ...                 \n"
            "empty          nil     nil                 \n"  // an empty value
            "list of users  Bucket  ...                 \n"
            "r              Bucket  ...                 \n"
            "value          string  multi\\nline\\tvalue  \n"
            "2:\n1:skipped: 0, limit: 100"
            "2:\n");
  EXPECT_EQ(run("count"), "2:\n1:Count: 8\n2:\n");
  for (const char* name : {"a", "b", "c", "d", "e"}) run(std::string("cd ") + name);
  EXPECT_EQ(PathPrompt(db.state().Path()), "a...c.d.e>");
  EXPECT_EQ(run("count"), "2:\n1:Count: 1\n2:\n");
}

// A datetime the codec rejects: the shell logs one structured line for it,
// ahead of the listing or the value it belongs to.
TEST_F(LoopTest, UndecodableDatetimeIsLoggedOnce) {
  testing::TestDb db(BucketSpec().Put("when", std::string("\x06\x09", 2)).Put("name", Str("x")));
  CommandRegistry registry = NewShellRegistry();
  const std::string line =
      "\" level=error msg=\"failed to convert time for string to time.Time\"\n";
  for (const char* typed : {"ls", "show when", "find --values x"}) {
    console::Capture cap;
    ExecuteLine(db.state(), registry, typed);
    const std::string& err = cap.err();
    const size_t at = err.find("time=\"");
    ASSERT_NE(at, std::string::npos) << typed << ": " << err;
    EXPECT_EQ(err.find(line), err.find('\n', at) + 1 - line.size()) << typed << ": " << err;
    EXPECT_EQ(err.find("level=error", err.find(line) + line.size()), std::string::npos) << typed;
  }
  console::Capture cap;
  ExecuteLine(db.state(), registry, "ls");  // the listing is cached: decoded once
  EXPECT_EQ(cap.err().find("level=error"), std::string::npos);
  for (const char* typed : {"ls", "show when"}) {
    testing::TestDb fresh(BucketSpec().Put("when", std::string("\x06\x09", 2)));
    console::Capture first;
    ExecuteLine(fresh.state(), registry, typed);
    EXPECT_EQ(first.interleaved().rfind("2:time=\"", 0), 0u)
        << typed << ": " << first.interleaved();
  }
}

TEST_F(LoopTest, StatisticsReports) {
  testing::TestDb db(Tree());
  CommandRegistry registry = NewShellRegistry();
  {
    console::Capture cap;
    ExecuteLine(db.state(), registry, "stats-bucket");
    EXPECT_EQ(cap.err(), "\n\n");
    EXPECT_EQ(cap.out().substr(0, cap.out().find('\n') + 1),
              "Property           Value  Description                                               "
              "         \n");
    EXPECT_NE(cap.out().find("KeyN               13      number of keys/value pairs"),
              std::string::npos)
        << cap.out();
    EXPECT_NE(cap.out().find("InlineBucketInuse  "), std::string::npos);
    EXPECT_EQ(std::count(cap.out().begin(), cap.out().end(), '\n'), 14);
  }
  {
    console::Capture cap;
    ExecuteLine(db.state(), registry, "stats-db");
    EXPECT_EQ(cap.err(), "\n\n");
    const std::string& out = cap.out();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 19);
    // Only the bucket report above ran a transaction; none is open now.
    EXPECT_NE(out.find("TxN                    1      total number of started read transactions"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("OpenTxN                0      "), std::string::npos);
    EXPECT_NE(out.find("TxStats.RebalanceTime  0s     total time spent rebalancing"),
              std::string::npos);
    EXPECT_NE(out.find("TxStats.SpillTime      0s     "), std::string::npos);
    EXPECT_NE(out.find("TxStats.WriteTime      0s     "), std::string::npos);
  }
}

// A key given by its bytes is always a key: "2e2e" enters the bucket named
// "..", where ".." typed steps up.
TEST_F(LoopTest, CdByBytesEntersABucketNamedDotDot) {
  testing::TestDb db(BucketSpec().Nest("a", BucketSpec().Nest("..", BucketSpec())));
  CommandRegistry registry = NewShellRegistry();
  console::Capture cap;
  EXPECT_TRUE(ExecuteLine(db.state(), registry, "cd a").ok());
  EXPECT_TRUE(ExecuteLine(db.state(), registry, "cd --key-hex 2e2e").ok());
  EXPECT_EQ(db.state().Path(), (std::vector<std::string>{"a", ".."}));
  EXPECT_TRUE(ExecuteLine(db.state(), registry, "cd ..").ok());
  EXPECT_EQ(db.state().Path(), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace vorn::shell
