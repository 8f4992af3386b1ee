// End-to-end tests: the built program, commands on standard input, standard
// output and standard error compared separately (log-line prefixes removed).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "codec/encode.h"
#include "tests/e2e/run_program.h"
#include "dbwriter/db_writer.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

const char kUsageOut[] =
    "'vorn-db-explorer' is an interactive shell for exploring Vorn Controller database files\n"
    "\tvorn-db-explorer [help|version|<ctrl.db>]\n"
    "\tvorn-db-explorer --live <ctrl.db>\n"
    "\tvorn-db-explorer [options] <ctrl.db> [-c CMD]... [-f FILE]...\n"
    "Options:\n"
    "  -c, --command CMD   run CMD (several separated by ';') and end; repeatable\n"
    "  -f, --file FILE     run the lines of FILE ('-': standard input) and end\n"
    "      --bail          end at the first command that fails (status 1)\n"
    "      --live          read beside a running controller, without the lock\n"
    "      --salvage       open a file whose meta pages are both unusable (salvage)\n"
    "      --timeout SECS  wait at most SECS for the lock (default 10; 0: no wait)\n"
    "      --format FMT    text, json, jsonl, csv or tsv\n"
    "      --color WHEN    auto, always or never\n"
    "      --history FILE  keep the lines typed at the prompt in FILE (or $VORN_HISTORY)\n"
    "      --pager WHEN    page long output: on, off or auto (default off)\n"
    "      --state STATE   read the newest committed state or the previous one\n"
    "  -q, --quiet         leave out every log line but the errors\n"
    "  -h, --help          this text;  -V, --version  the version\n";
// The usage heading goes to standard error while the usage text itself goes to standard output,
// hence two constants.
const char kUsageErr[] = "\n\nUsage: \n\n";

// Prepends the tag byte that makes the shell treat a value as a string: Str("a") is the bytes 05
// 61 and is listed as type "string", value "a".
std::string Str(const std::string& s) { return "\x05" + s; }

// Whether text matches a shape in which '#' stands for any decimal digit,
// '%' for any lower-case hex digit and '*' for one or more characters other
// than a line end; every other character stands for itself.
bool MatchesShape(std::string_view text, std::string_view shape) {
  // The whole text has to be used up: text left over after the last shape character is a mismatch.
  if (shape.empty()) return text.empty();
  const char c = shape.front();
  if (c == '*') {
    // Tries the shortest run first and lengthens it until the rest of the shape fits. For "Error:
    // *\n" against "Error: x\n" the star takes "x"; against "Error: \n" the first character is
    // already a line end, so the loop never runs and the match fails.
    for (size_t n = 1; n <= text.size() && text[n - 1] != '\n'; ++n) {
      if (MatchesShape(text.substr(n), shape.substr(1))) return true;
    }
    return false;
  }
  // Shape is left but no text; this also keeps front() below from being called on an empty view.
  if (text.empty()) return false;
  const char t = text.front();
  const bool ok = c == '#'   ? (t >= '0' && t <= '9')
                  : c == '%' ? ((t >= '0' && t <= '9') || (t >= 'a' && t <= 'f'))
                             : t == c;
  return ok && MatchesShape(text.substr(1), shape.substr(1));
}

// The structured error line of an undecodable datetime, local time in its zone.
bool IsDatetimeErrorLine(std::string_view line) {
  // The leading quote closes the time value, so each shape below is a time form followed by the
  // same tail. The three forms are an offset written as Z, a positive offset and a negative one,
  // all without fractions of a second.
  const std::string_view msg =
      "\" level=error msg=\"failed to convert time for string to time.Time\"\n";
  return MatchesShape(line, std::string("time=\"####-##-##T##:##:##Z") + std::string(msg)) ||
         MatchesShape(line, std::string("time=\"####-##-##T##:##:##+##:##") + std::string(msg)) ||
         MatchesShape(line, std::string("time=\"####-##-##T##:##:##-##:##") + std::string(msg));
}

class ShellE2E : public ::testing::Test {
 protected:
  // Returns the path even when writing fails: the EXPECT only records the failure, since an ASSERT
  // cannot be used in a function that returns a value. Two calls with the same name in one test
  // address the same file.
  std::string Write(const BucketSpec& root, const std::string& name = "ctrl.db") {
    std::string path = (dir_ / name).string();
    EXPECT_TRUE(dbwriter::WriteFile(path, dbwriter::Build(root).bytes));
    return path;
  }

  // Runs the shell on db with the given input; log prefixes are stripped
  // from standard error and the opening log line is checked and removed.
  RunResult Shell(const std::string& db, const std::string& input) {
    RunResult r = RunProgram(VORN_EXPLORER_BIN, {db}, input, {"NO_COLOR="});
    // The prefixes have to go first, because the opening line is looked for at offset 0.
    r.err = StripLogPrefixes(r.err);
    std::string opening = "opening db file: " + db + "\n";
    EXPECT_EQ(r.err.compare(0, opening.size(), opening), 0) << r.err;
    // Erases only on a match, so after a failed check the caller still sees the full text of
    // standard error.
    if (r.err.compare(0, opening.size(), opening) == 0) r.err.erase(0, opening.size());
    return r;
  }

  tests::TempDir tmp_{"vorn-e2e"};
  // Initialised by a call on tmp_, so it has to stay declared after it.
  const fs::path& dir_ = tmp_.path();
};

TEST_F(ShellE2E, UsageAndVersionTextsAndStatuses) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    RunResult r = RunProgram(VORN_EXPLORER_BIN, args, "");
    EXPECT_EQ(r.status, kStatusMinusOne);
    EXPECT_EQ(r.out, kUsageOut);
    EXPECT_EQ(StripLogPrefixes(r.err),
              std::string("Error: no path or command supplied\n") + kUsageErr);
  }

  RunResult help = RunProgram(VORN_EXPLORER_BIN, {"help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kUsageOut);
  EXPECT_EQ(help.err, kUsageErr);

  RunResult version = RunProgram(VORN_EXPLORER_BIN, {"version"}, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(MatchesShape(version.out,
                           "Version: v0.1.0-%%%%%%%\n"
                           "BuildDate: ####-##-## ##:##:## +00:00\n"
                           "Commit: %%%%%%%\n"
                           "Branch: *\n"))
      << version.out;
  EXPECT_EQ(version.err, "\n\n");
}

// Started without standard input, the shell must not read the database in
// its place: the file would be opened on the free descriptor 0 and a stored
// string holding lines would run as commands.
TEST_F(ShellE2E, NoStandardInputNeverReadsTheDatabaseAsCommands) {
  BucketSpec root;
  // The line break after the tag puts each command on a line of its own. If the file were read as
  // input, stats-db and help would write to standard output and pwd to standard error, so the two
  // comparisons below would catch any of them.
  root.Put("script", "\x05\nstats-db\npwd\nhelp\n");
  const std::string db = Write(root);
  RunResult r = RunProgramWithoutInput(VORN_EXPLORER_BIN, {db}, {"NO_COLOR="});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(StripLogPrefixes(r.err), "opening db file: " + db + "\n");
}

TEST_F(ShellE2E, OpenFailuresPrintTheErrorAndUsage) {
  RunResult dir = RunProgram(VORN_EXPLORER_BIN, {dir_.string()}, "");
  EXPECT_EQ(dir.status, kStatusMinusOne);
  EXPECT_EQ(dir.out, kUsageOut);
  EXPECT_EQ(StripLogPrefixes(dir.err),
            "opening db file: " + dir_.string() + "\nError: path must be to a file\n" + kUsageErr);

  // Words are only words when spelled exactly; "Help" is a path.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  RunResult word = RunProgram(VORN_EXPLORER_BIN, {"Help"}, "");
  fs::current_path(cwd);  // Windows cannot remove a working directory
  EXPECT_EQ(word.status, kStatusMinusOne);
  EXPECT_NE(StripLogPrefixes(word.err).find("opening db file: Help\nError: "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "Help"));

  std::string junk = (dir_ / "junk.db").string();
  ASSERT_TRUE(dbwriter::WriteFile(junk, std::string(100, 'x')));
  RunResult bad = RunProgram(VORN_EXPLORER_BIN, {junk}, "");
  EXPECT_EQ(bad.status, kStatusMinusOne);
  EXPECT_NE(StripLogPrefixes(bad.err).find("Error: invalid database\n"), std::string::npos);
}

TEST_F(ShellE2E, ListingLayoutAndEndOfInput) {
  BucketSpec root;
  root.Put("host", Str("a"));
  root.Nest("sub", BucketSpec().Put("x", Str("y")));
  RunResult r = Shell(Write(root), "ls\n");
  EXPECT_EQ(r.status, 0);
  // A column is as wide as its widest cell plus two spaces: "host" makes the first 6 wide,
  // "string" the second 8, and the heading "Value" the third 7. The closing status line has no
  // line end, so the next command's output follows it directly.
  EXPECT_EQ(r.out,
            "Key   Type    Value  \n"
            "host  string  a      \n"
            "sub   Bucket  ...    \n"
            "skipped: 0, limit: 100");
  // A listing writes three line ends to standard error, which later tests count once per ls.
  EXPECT_EQ(r.err, "\n\n\n");
}

// The path reaches the program as one argument and as UTF-8, spaces and
// non-ASCII letters included (on Windows: command-line quoting and wide
// file names).
TEST_F(ShellE2E, PathWithSpacesAndNonAsciiLetters) {
  const std::string name = "with space \xc3\xbc.db";
  // Going through u8string makes the path read the bytes as UTF-8; a plain std::string would be
  // taken in the native narrow encoding on Windows. Write is bypassed for the same reason, as it
  // handles names as plain strings.
  const fs::path file = dir_ / fs::path(std::u8string(name.begin(), name.end()));
  {
    std::ofstream out(file, std::ios::binary);
    const std::string bytes = dbwriter::Build(BucketSpec().Put("k", Str("v"))).bytes;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  // Converted back through u8string, so the argument is UTF-8 on Windows too.
  const std::u8string u8 = file.u8string();
  RunResult r = Shell(std::string(u8.begin(), u8.end()), "count\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Count: 1\n");
  EXPECT_EQ(r.err, "\n\n") << r.err;
}

TEST_F(ShellE2E, ListOptions) {
  BucketSpec root;
  root.Put("k1", Str("1")).Put("k2", Str("2")).Put("k3", Str("3"));
  std::string db = Write(root);
  const std::string header = "Key  Type    Value  \n";
  auto row = [](int i) {
    return "k" + std::to_string(i) + "   string  " + std::to_string(i) + "      \n";
  };
  const std::string all = header + row(1) + row(2) + row(3);
  struct Case {
    std::string line, out;
  } cases[] = {
      {"list --limit 1", header + row(1) + "skipped: 0, limit: 1"},
      {"list --limit 0", all + "skipped: 0, limit: no limit"},
      {"ls --limit -1", all + "skipped: 0, limit: no limit"},
      {"list --skip -5", all + "skipped: 0, limit: 100"},
      {"list --skip 10", "Key  Type  Value  \nskipped: 10, limit: 100"},  // header widths only
      {"list --skip abc", all + "skipped: 0, limit: 100"},
      {"list --limit", all + "skipped: 0, limit: 100"},
      {"list --skip --limit 2", header + row(1) + row(2) + "skipped: 0, limit: 2"},
      {"list    --skip    2", header + row(3) + "skipped: 2, limit: 100"},
      {"list --skip\t2", all + "skipped: 0, limit: 100"},
      {"list --skip=2", all + "skipped: 0, limit: 100"},
      {"list --skip 1 --skip 2", header + row(3) + "skipped: 2, limit: 100"},
      {"la", all + "skipped: 0, limit: no limit"},
      {"list-all --limit 1", all + "skipped: 0, limit: no limit"},
  };
  for (const auto& c : cases) {
    RunResult r = Shell(db, c.line + "\n");
    EXPECT_EQ(r.out, c.out) << c.line;
    EXPECT_EQ(r.err, "\n\n\n") << c.line;  // no "...dust": the bucket has keys
  }
}

TEST_F(ShellE2E, ValuesAreEscapedAndCutKeysMeasuredInCodePoints) {
  BucketSpec root;
  std::string sixty(60, 'v');
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "\xc3\xa9";  // é: 20 code points, 40 bytes
  root.Put("long", Str(sixty));
  root.Put("lines", Str("one\ntwo\tthree"));
  // Escaping comes before the cut at 50: 49 letters and the two-character escape make 51 or more,
  // so only the backslash of the escape is kept.
  root.Put("near", Str(std::string(49, 'n') + "\nX"));  // the cut splits the escape
  // The length is given because the literal begins with a NUL, which would otherwise end the
  // string at once.
  root.Put("zero", std::string("\x00\x01", 2));
  root.Put(wide, Str("w"));
  RunResult r = Shell(Write(root), "ls\n");
  // The key column is 22 wide, the 20 code points of the longest key plus 2, and the value column
  // 52, the cut length of 50 plus 2.
  const std::string pad22(22 - 3, ' ');
  std::string want = "Key" + pad22 + "Type     Value" + std::string(52 - 5, ' ') + "\n";
  // Takes the widths of key and value in code points, as size() counts bytes: the wide key has 40
  // bytes, and 22 - 40 would wrap round to a huge padding.
  auto line = [&](const std::string& key, size_t key_cps, const std::string& type,
                  const std::string& value, size_t value_cps) {
    return key + std::string(22 - key_cps, ' ') + type + std::string(9 - type.size(), ' ') + value +
           std::string(52 - value_cps, ' ') + "\n";
  };
  // Rows come in byte order of the keys, not in the order of the Put calls, so the key starting
  // with byte c3 is last.
  want += line("lines", 5, "string", "one\\ntwo\\tthree", 15);
  want += line("long", 4, "string", std::string(50, 'v'), 50);
  want += line("near", 4, "string", std::string(49, 'n') + "\\", 50);
  want += line("zero", 4, "unknown", "<nil>", 5);  // tag 0 with a payload is a value
  want += line(wide, 20, "string", "w", 1);
  want += "skipped: 0, limit: 100";
  EXPECT_EQ(r.out, want);
}

// Through pipes, control characters reach the reader exactly as stored;
// only a terminal sees them escaped.
TEST_F(ShellE2E, ControlCharactersPassThroughPipesUnchanged) {
  BucketSpec root;
  root.Put("\x1b[31mred", Str("a\x1b[2Jb"));
  root.Nest("bad\x07name", BucketSpec());
  RunResult r = Shell(Write(root), "ls\nshow \x1b[31mred\ncd bad\x07name\npwd\n");
  // The listing goes to standard output, while show and pwd answer on standard error, so both
  // streams are searched.
  EXPECT_NE(r.out.find("\x1b[31mred  string  a\x1b[2Jb"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("\na\x1b[2Jb\nbad\x07name\n"), std::string::npos) << r.err;
}

TEST_F(ShellE2E, EmptyBucketSaysDust) {
  BucketSpec root;
  root.Nest("void", BucketSpec());
  RunResult r = Shell(Write(root), "cd void\nls\ncount\n");
  EXPECT_EQ(r.out, "Key  Type  Value  \nskipped: 0, limit: 100Count: 0\n");
  EXPECT_EQ(r.err,
            "\n...dust\n\n\n"
            "\n\n");
}

// A key is listed as a bucket exactly when it has no value: a value with
// tag 0, and an empty one, are values that cd refuses and show prints.
TEST_F(ShellE2E, OnlyKeysWithoutValueAreListedAsBuckets) {
  BucketSpec root;
  // Tag 0 followed by the bytes of "AB"; the explicit length keeps the leading NUL from ending the
  // string.
  root.Put("ab", std::string("\x00\x41\x42", 3));
  root.Put("empty", "");
  root.Nest("sub", BucketSpec());
  RunResult r = Shell(Write(root), "ls\ncd ab\ncd empty\nshow ab\n");
  EXPECT_EQ(r.out,
            "Key    Type     Value  \n"
            "ab     unknown  <nil>  \n"
            "empty  nil      nil    \n"
            "sub    Bucket   ...    \n"
            "skipped: 0, limit: 100");
  // After the three line ends of ls come the two refusals and the dump from show. The dump ends
  // with a line holding the total length, here 3.
  EXPECT_EQ(r.err,
            "\n\n\nError: not a bucket\nError: not a bucket\n"
            "00000000  00 41 42                                          |.AB|\n"
            "00000003\n");
}

TEST_F(ShellE2E, HelpTable) {
  RunResult r = Shell(Write(BucketSpec().Put("k", Str("v"))), "help\n");
  EXPECT_EQ(r.out,
            "command       description                         \n"
            "back          go back one bucket level (alias b)  \n"
            "backup        copy the database to a file         \n"
            "cd            enter a bucket                      \n"
            "check         check the integrity of the file     \n"
            "clear         clear the console                   \n"
            "count         number of keys in bucket            \n"
            "diff          differences from another file       \n"
            "export        write keys and values below here    \n"
            "find          search keys and values below here   \n"
            "format        output: text json jsonl csv tsv     \n"
            "get           write a value's bytes alone         \n"
            "help          prints help                         \n"
            "list          list keys                           \n"
            "list-all      list all keys                       \n"
            "load          new database file from records      \n"
            "meta          both meta pages side by side        \n"
            "page          one page decoded                    \n"
            "pager         page long output: on off auto       \n"
            "pages         one row per page of the file        \n"
            "pwd           print the full path                 \n"
            "quit          leave this horrible place           \n"
            "root          return to the root node (alias r)   \n"
            "salvage       recover what a damaged file holds   \n"
            "show          print the full value of a key       \n"
            "space         where the bytes of the file go      \n"
            "state         state read: newest previous         \n"
            "stats-bucket  show stats for the current bucket   \n"
            "stats-db      show stats for the db               \n"
            "tree          outline of the buckets below here   \n"
            "watch         show commits as they land (--live)  \n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ShellE2E, FindAndTree) {
  BucketSpec networks;
  networks.Nest("n1", BucketSpec().Put("name", Str("Home")).Put("hostname", Str("h1")));
  networks.Nest("n2", BucketSpec().Put("name", Str("office")));
  BucketSpec root;
  root.Nest("networks", networks).Put("home", Str("x\ty"));
  RunResult r = Shell(Write(root),
                      "find home\ntree\ncd networks\nfind --keys --limit 1 NAME\ntree 1\nfind\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "root  home  string  x\\ty\n"
            "networks.n1  name  string  Home\n"
            "found: 2, buckets searched: 4, limit: 100\n"
            "root (2 keys, 1 bucket)\n"
            "  networks (2 keys, 2 buckets)\n"
            "    n1 (2 keys)\n"
            "    n2 (1 key)\n"
            "networks.n1  hostname  string  h1\n"
            "found: 1, buckets searched: 2, limit: 1\n"
            "networks (2 keys, 2 buckets)\n"
            "  n1 (2 keys)\n"
            "  n2 (1 key)\n");
  EXPECT_EQ(r.err,
            "\n\n"
            "\n\n"
            "\n\n"
            "\n\n"
            "Error: usage: find [--keys|--values] [--limit n] TEXT\n");
}

TEST_F(ShellE2E, NavigationAndItsErrors) {
  BucketSpec e;
  e.Put("leaf", Str("deep"));
  BucketSpec root;
  root.Nest("aa", BucketSpec().Nest(
                      "bb", BucketSpec().Nest(
                                "cc", BucketSpec().Nest("dd", BucketSpec().Nest("ee", e)))));
  root.Put("value", Str("v"));
  root.Nest("count", BucketSpec().Put("inside", Str("1")));
  root.Nest("r", BucketSpec().Put("in-r", Str("1")));
  root.Nest("list of users", BucketSpec().Put("u", Str("1")));
  root.Nest("a.b", BucketSpec().Put("dotted", Str("1")));
  root.Nest("\"q", BucketSpec().Put("quote", Str("1")));
  std::string db = Write(root);

  struct Case {
    std::string input, err;
  } cases[] = {
      {"back\n", "Error: already at root\n"},
      {"b\n", "Error: already at root\n"},
      {"cd ..\n", "Error: already at root\n"},
      {"root\npwd\n", "root\n"},
      {"cd\n", "Error: invalid bucket name\n"},
      {"cd nothing\n", "Error: invalid bucket name\n"},
      {"cd value\n", "Error: not a bucket\n"},
      {"cd \"count\"\n", "Error: invalid bucket name\n"},
      {"nothing here\n", "Error: unknown command or bucket name\n"},
      {"\n", "Error: unknown command or bucket name\n"},
      {"   \t \n", "Error: unknown command or bucket name\n"},
      {"\"\"\n", "Error: unknown command or bucket name\n"},
      {"cd\ta\n", "Error: unknown command or bucket name\n"},
      {"LIST\n", "Error: unknown command or bucket name\n"},
      {"aa\nbb\ncc\ndd\nee\npwd\n", "aa.bb.cc.dd.ee\n"},
      {"cd aa\n cd   bb  \ncd  ..  \npwd\nback 3\npwd\n", "aa\nroot\n"},
      {"\"count\"\npwd\n", "count\n"},
      {"cd count\npwd\n", "count\n"},
      {"\"r\"\npwd\nr\npwd\n", "r\nroot\n"},
      {"list of users\n", "\n\n\n"},  // runs list, not the bucket
      {"\"list of users\"\npwd\n", "list of users\n"},
      {"a.b\npwd\n", "a.b\n"},
      {"\"q\npwd\n", "\"q\n"},
      {"cd aa\nquit\npwd\n", ""},
      {"cd aa\nq\npwd\n", ""},
  };
  for (const auto& c : cases) {
    RunResult r = Shell(db, c.input);
    EXPECT_EQ(r.status, 0) << c.input;
    EXPECT_EQ(r.err, c.err) << c.input;
  }
}

TEST_F(ShellE2E, ShowCountAndClear) {
  BucketSpec root;
  root.Put("multi", Str("line one\n\tline two"));
  root.Put("n", codec::EncodeInt32(300));
  root.Nest("sub", BucketSpec().Put("k", Str("v")));
  std::string db = Write(root);
  RunResult r = Shell(db, "show multi\nshow   n  \nshow sub\nshow missing\nshow\ncount\nclear\n");
  EXPECT_EQ(r.err, "line one\n\tline two\n300\nnil\nnil\nnil\n\n\n");
  EXPECT_EQ(r.out, "Count: 3\n\x1b[H\x1b[2J");
}

TEST_F(ShellE2E, StatisticsReports) {
  BucketSpec root;
  root.Put("a", Str("xy"));  // 1-byte key, 3-byte value
  root.Put("bb", "");        // 2-byte key, empty value
  std::string db = Write(root);
  RunResult r = Shell(db, "ls\nstats-db\nstats-bucket\n");
  const std::string listing =
      "Key  Type    Value  \n"
      "a    string  xy     \n"
      "bb   nil     nil    \n"
      "skipped: 0, limit: 100";
  const std::string db_report =
      "Property               Value  Description                                    \n"
      "FreePageN              0      total number of free pages on the freelist     \n"
      "PendingPageN           0      total number of pending pages on the freelist  \n"
      "FreeAlloc              0      total bytes allocated in free pages            \n"
      "FreelistInuse          0      total bytes used by the freelist               \n"
      "TxN                    1      total number of started read transactions      \n"
      "OpenTxN                0      number of currently open read transactions     \n"
      "TxStats.PageCount      0      number of page allocations                     \n"
      "TxStats.PageAlloc      0      total bytes allocated                          \n"
      "TxStats.CursorCount    2      number of cursors created                      \n"
      "TxStats.NodeCount      0      number of node allocations                     \n"
      "TxStats.NodeDeref      0      number of node dereferences                    \n"
      "TxStats.Rebalance      0      number of node rebalances                      \n"
      "TxStats.RebalanceTime  0s     total time spent rebalancing                   \n"
      "TxStats.Split          0      number of nodes split                          \n"
      "TxStats.Spill          0      number of nodes spilled                        \n"
      "TxStats.SpillTime      0s     total time spent spilling                      \n"
      "TxStats.Write          0      number of writes performed                     \n"
      "TxStats.WriteTime      0s     total time spent writing to disk               \n";
  const std::string bucket_report =
      "Property           Value  Description                                                       "
      " \n"
      "BranchPageN        0       number of logical branch pages                                   "
      " \n"
      "BranchOverflowN    0       number of physical branch overflow pages                         "
      " \n"
      "LeafPageN          1       number of logical leaf pages                                     "
      " \n"
      "LeafOverflowN      0       number of physical leaf overflow pages                           "
      " \n"
      "KeyN               2       number of keys/value pairs                                       "
      " \n"
      "Depth              1       number of levels in B+tree                                       "
      " \n"
      "BranchAlloc        0       bytes allocated for physical branch pages                        "
      " \n"
      "BranchInuse        0       bytes actually used for branch data                              "
      " \n"
      "LeafAlloc          4096    bytes allocated for physical leaf pages                          "
      " \n"
      "LeafInuse          54      bytes actually used for leaf data                                "
      " \n"
      "BucketN            1       total number of buckets including the top bucket                 "
      " \n"
      "InlineBucketN      0       total number on inlined buckets                                  "
      " \n"
      "InlineBucketInuse  0       bytes used for inlined buckets (also accounted for in LeafInuse) "
      " \n";
  EXPECT_EQ(r.out, listing + db_report + bucket_report);
  EXPECT_EQ(r.err,
            "\n\n\n"
            "\n\n"
            "\n\n");
}

TEST_F(ShellE2E, UndecodableDatetimeLogsBeforeTheListing) {
  BucketSpec root;
  root.Put("when",
           std::string("\x06\x03\x00\x00\x00\x0e\xd7\xd2\x61\xbf\x00\x00\x00\x00\xff\xff", 16));
  RunResult r = Shell(Write(root), "ls\nls\nshow when\n");
  // Once for the first listing (the second comes from the cache), once for show.
  const std::string dump =
      "00000000  06 03 00 00 00 0e d7 d2  61 bf 00 00 00 00 ff ff  |........a.......|\n"
      "00000010\n";
  const size_t first_end = r.err.find('\n') + 1;
  ASSERT_GT(first_end, 0u) << r.err;
  EXPECT_TRUE(IsDatetimeErrorLine(r.err.substr(0, first_end))) << r.err;
  std::string rest = r.err.substr(first_end);
  const std::string lists =
      "\n\n\n"
      "\n\n\n";
  ASSERT_EQ(rest.compare(0, lists.size(), lists), 0) << r.err;
  rest.erase(0, lists.size());
  const size_t second_end = rest.find('\n') + 1;
  EXPECT_TRUE(IsDatetimeErrorLine(rest.substr(0, second_end))) << r.err;
  EXPECT_EQ(rest.substr(second_end), dump);
  EXPECT_NE(r.out.find("when  date.Time  <nil>  \n"), std::string::npos) << r.out;
}

TEST_F(ShellE2E, CheckSoundAndDamaged) {
  BucketSpec root;
  root.Nest("b", BucketSpec().Put("k", Str("v")).NeverInline()).Put("x", Str("y"));
  dbwriter::Image img = dbwriter::Build(root);
  RunResult r = Shell(Write(root), "check\n");
  EXPECT_EQ(r.out,
            "meta 0: txid 0, ok\n"
            "meta 1: txid 1, ok, in use (higher txid)\n"
            "ok\n"
            "high-water mark 5: 2 meta, 1 free list, 0 branch, 2 leaf, 0 overflow, 0 free pages; "
            "3 keys; 2 buckets (0 inline)\n");
  EXPECT_EQ(r.err, "\n\n");

  dbwriter::damage::SetFreeList(img, {img.layout.bucket_roots.at("b"), 7});
  std::string db = (dir_ / "damaged.db").string();
  ASSERT_TRUE(dbwriter::WriteFile(db, img.bytes));
  r = Shell(db, "check\n");
  const std::string page = std::to_string(img.layout.bucket_roots.at("b"));
  EXPECT_EQ(r.out,
            "meta 0: txid 0, ok\n"
            "meta 1: txid 1, ok, in use (higher txid)\n"
            "page 2: free page id 7 out of bounds\n"
            "page " +
                page +
                ": both free and in use (in bucket b)\n"
                "2 problems\n");
}

TEST_F(ShellE2E, DamagedBucketPrintsTheErrorAndGoesOn) {
  BucketSpec big;
  // Enough entries to need more than one leaf: 400 keys of 7 bytes and values of 6 come to 5200
  // bytes, against a page of 4096. That gives the bucket a branch page whose child can be damaged.
  for (int i = 0; i < 400; ++i) big.Put("key" + std::to_string(1000 + i), Str("value"));
  big.NeverInline();
  BucketSpec root;
  root.Nest("big", big);
  root.Put("ok", Str("fine"));
  auto img = dbwriter::Build(root);
  // Sends one child to page 1073741824, far past the end of a file this small.
  dbwriter::damage::SetBranchChild(img, img.layout.bucket_roots.at("big"), 1, 1u << 30);
  std::string db = (dir_ / "damaged.db").string();
  ASSERT_TRUE(dbwriter::WriteFile(db, img.bytes));
  RunResult r = Shell(db, "cd big\nls\ncount\nstats-bucket\nback\nshow ok\n");
  EXPECT_EQ(r.status, 0);
  // A failing ls must not leave even part of a table behind.
  EXPECT_EQ(r.out, "");
  // Three error lines, one per failing query, then the value.
  EXPECT_TRUE(MatchesShape(r.err, "Error: *\nError: *\nError: *\nfine\n")) << r.err;
}

}  // namespace
}  // namespace vorn::e2e

namespace vorn::e2e {
namespace {

// The machine formats through the program's own standard output: binary
// bytes and line ends exactly as written (no text-mode translation on
// Windows), nothing else on the stream.
TEST_F(ShellE2E, MachineOutputBytesOnStandardOutput) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += char(i);
  binary += std::string(70000, '\n');  // past one piece of a streamed value
  const std::string db = Write(BucketSpec().Put("bin", Str(binary)).Put("k\ny", Str("a\r\nb")));
  RunResult get = Shell(db, "get bin\n");
  EXPECT_EQ(get.status, 0);
  EXPECT_EQ(get.out, binary);
  EXPECT_EQ(get.err, "");

  RunResult lines = Shell(db, "format jsonl\nls --limit 1 --from k\nformat tsv\nls --from k\n");
  EXPECT_EQ(lines.out,
            "{\"key\":\"k\\ny\",\"type\":\"string\",\"tag\":5,\"value\":\"a\\r\\nb\"}\n"
            "key\ttype\ttag\tvalue\n"
            "k\\ny\tstring\t5\ta\\r\\nb\n");
  EXPECT_EQ(lines.err, "");

  RunResult csv = Shell(db, "format csv\nls --from k\n");
  EXPECT_EQ(csv.out, "key,type,tag,value\r\n\"k\ny\",string,5,\"a\r\nb\"\r\n");
}

}  // namespace
}  // namespace vorn::e2e
