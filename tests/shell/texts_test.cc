// The fixed texts of the shell: prompt, help table, usage and version, and
// the text services they rest on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/handlers.h"
#include "shell/nearest.h"
#include "shell/root.h"
#include "shell/text.h"
#include "console/output.h"

namespace vorn::shell {
namespace {

// Up to four path elements are joined with dots in full. From five on, the first element, an
// ellipsis and the last three remain, so six names from one to six lose two and three. Dots and
// spaces inside an element are kept as they are, so a key x.y reads like two levels in the prompt.
TEST(TextsTest, PathPrompt) {
  struct Case {
    std::vector<std::string> path;
    std::string want;
  } cases[] = {
      {{}, "root>"},
      {{"a"}, "a>"},
      {{"a", "b", "c", "d"}, "a.b.c.d>"},
      {{"a", "b", "c", "d", "e"}, "a...c.d.e>"},
      {{"one", "two", "three", "four", "five", "six"}, "one...four.five.six>"},
      {{"x.y", "list of users"}, "x.y.list of users>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathPrompt(c.path), c.want);
  }
}

TEST(TextsTest, HelpListsTheOfferedCommands) {
  CommandRegistry registry = NewShellRegistry();
  explorer::State state;
  console::Capture cap;
  ASSERT_TRUE(PrintHelp(state, registry, " ignored").ok());
  EXPECT_EQ(cap.err(), "");
  const std::string want[] = {
      "command       description                         ",
      "back          go back one bucket level (alias b)  ",
      "backup        copy the database to a file         ",
      "cd            enter a bucket                      ",
      "check         check the integrity of the file     ",
      "clear         clear the console                   ",
      "count         number of keys in bucket            ",
      "diff          differences from another file       ",
      "export        write keys and values below here    ",
      "find          search keys and values below here   ",
      "format        output: text json jsonl csv tsv     ",
      "get           write a value's bytes alone         ",
      "help          prints help                         ",
      "list          list keys                           ",
      "list-all      list all keys                       ",
      "load          new database file from records      ",
      "meta          both meta pages side by side        ",
      "page          one page decoded                    ",
      "pager         page long output: on off auto       ",
      "pages         one row per page of the file        ",
      "pwd           print the full path                 ",
      "quit          leave this horrible place           ",
      "root          return to the root node (alias r)   ",
      "salvage       recover what a damaged file holds   ",
      "show          print the full value of a key       ",
      "space         where the bytes of the file go      ",
      "state         state read: newest previous         ",
      "stats-bucket  show stats for the current bucket   ",
      "stats-db      show stats for the db               ",
      "tree          outline of the buckets below here   ",
      "watch         show commits as they land (--live)  ",
  };
  std::string expected;
  for (const auto& line : want) {
    ASSERT_EQ(line.size(), 50u) << line;
    expected += line + "\n";
  }
  EXPECT_EQ(cap.out(), expected);
}

TEST(TextsTest, RegistryHoldsAliasesButDoesNotOfferThem) {
  CommandRegistry registry = NewShellRegistry();
  const std::vector<std::string> texts = {
      "b",     "back",    "backup", "cd",       "check", "clear",        "cls",
      "count", "diff",    "exit",   "export",   "find",  "format",       "get",
      "help",  "la",      "list",   "list-all", "load",  "ls",           "meta",
      "page",  "pager",   "pages",  "pwd",      "q",     "quit",         "r",
      "root",  "salvage", "show",   "space",    "state", "stats-bucket", "stats-db",
      "tree",  "watch"};
  EXPECT_EQ(registry.CommandTexts, texts);
  for (const char* alias : {"b", "cls", "exit", "la", "ls", "q", "r"}) {
    const Action& a = registry.CommandTextToAction.at(alias);
    EXPECT_FALSE(a.IsSuggested) << alias;
    EXPECT_EQ(a.Text, alias);
  }
  EXPECT_EQ(registry.CommandTextToAction.at("b").Description, "go back one bucket level (alias b)");
  EXPECT_TRUE(registry.CommandTextToCommand.at("la").Matches("list-all"));
  EXPECT_EQ(registry.CommandTextToAction.size(), texts.size());

  explorer::State state;
  Action none = NewAction("x", "y", nullptr);
  EXPECT_EQ(none.Do(state, registry, "").error().message(), "nothing to do");
}

// Whether text fits the pattern, where d is a decimal and h a lower-case
// hexadecimal digit and every other character stands for itself.
bool Fits(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    if (pattern[i] == 'd'   ? !digit
        : pattern[i] == 'h' ? !(digit || (c >= 'a' && c <= 'f'))
                            : c != pattern[i]) {
      return false;
    }
  }
  return true;
}

TEST(TextsTest, UsageAndVersionSplitOverStreams) {
  {
    console::Capture cap;
    PrintUsage();
    EXPECT_EQ(
        cap.interleaved(),
        "2:\n"
        "1:'vorn-db-explorer' is an interactive shell for exploring Vorn Controller database "
        "files\n"
        "2:\nUsage: \n"
        "1:\tvorn-db-explorer [help|version|<ctrl.db>]\n"
        "1:\tvorn-db-explorer --live <ctrl.db>\n"
        "1:\tvorn-db-explorer [options] <ctrl.db> [-c CMD]... [-f FILE]...\n"
        "1:Options:\n"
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
        "  -h, --help          this text;  -V, --version  the version\n"
        "2:\n");
    // --help: the same text whole and in order on standard output.
    console::Capture whole;
    PrintUsage(UsageStreams::kAllOnOut);
    EXPECT_EQ(whole.err(), "");
    EXPECT_EQ(whole.out(), "\n" + cap.out().substr(0, cap.out().find('\t')) + "\nUsage: \n" +
                               cap.out().substr(cap.out().find('\t')) + "\n");
  }
  {
    console::Capture cap;
    PrintVersion();
    EXPECT_EQ(cap.err(), "\n\n");
    EXPECT_EQ(cap.out(), std::string("Version: ") + Version + "\nBuildDate: " + BuildDate +
                             "\nCommit: " + Commit + "\nBranch: " + Branch + "\n");
    EXPECT_TRUE(Fits(Commit, "hhhhhhh")) << Commit;
    EXPECT_EQ(std::string(Version), std::string("v0.1.0-") + Commit);
    EXPECT_TRUE(Fits(BuildDate, "dddd-dd-dd dd:dd:dd +00:00")) << BuildDate;
    EXPECT_STRNE(Branch, "");
  }
}

TEST(TextsTest, NoPathAndUsage) {
  EXPECT_EQ(NoPathError(explorer::OpenMode::Locked).message(), "no path or command supplied");
  EXPECT_EQ(NoPathError(explorer::OpenMode::Live).message(), "no path supplied after --live");
  EXPECT_TRUE(NoPathError(explorer::OpenMode::Locked).IsInvalidArgument());
  console::Capture cap;
  PrintUsage();
  EXPECT_EQ(cap.out().find("'vorn-db-explorer'"), 0u);
  EXPECT_NE(cap.out().find("\tvorn-db-explorer [help|version|<ctrl.db>]\n"), std::string::npos);
}

TEST(TextsTest, TrimSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  cd a  ", "cd a"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},  // no-break space, ideographic space
      {"\xE2\x80\x8A"
       "a b\xC2\x85",
       "a b"},  // hair space, next line
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},               // zero width space is no space
      {"a\xA0", "a\xA0"},  // a lone byte is not a space
      {"\xC2", "\xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(TextsTest, HasPrefixFold) {
  struct Case {
    std::string text, prefix;
    bool want;
  } cases[] = {
      {"list-all", "L", true},
      {"list", "LIST", true},
      {"li", "list", false},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89", true},  // é / É
      {"\xD0\xB4\xD0\xB0", "\xD0\x94", true},   // Cyrillic д / Д
      {"\xCF\x83", "\xCE\xA3", true},           // Greek σ / Σ
      {"sun", "\xC5\xBF", true},                // long s
      {"\xFF"
       "a",
       "\xFE", true},  // both invalid: both U+FFFD
      {"abc", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HasPrefixFold(c.text, c.prefix), c.want) << c.text << " / " << c.prefix;
}

// An ASCII text is searched in place; any other text through its folded copy.
// Both ways must agree with searching the folded text.
TEST(TextsTest, FoldedSearch) {
  struct Case {
    std::string text, needle;
    bool want;
  } cases[] = {
      {"host-00042", "00042", true},
      {"Host-7", "HOST", true},
      {"hOsT", "host", true},
      {"hos", "host", false},
      {"xhoxhost", "HOST", true},
      {"abc", "", true},
      {"[a]", "[A]", true},
      {"a_b", "A_B", true},
      {"`", "@", false},
      {"sun", "\xC5\xBF", true},  // long s folds to S: found in plain ASCII
      {"caf\xC3\xA9", "\xC3\xA9", true},
      {"cafe", "\xC3\xA9", false},
      {"x\xFFy", "\xEF\xBF\xBD", true},  // an invalid byte folds to U+FFFD
      {"\xC3\xA9-42", "-42", true},      // no letters: the raw bytes
      {"\xC4\xB1-1", "I-1", true},       // dotless i: a letter, folded
      {"\xFF"
       "12",
       "12", true},
      {"1\xC3\xA9"
       "2",
       "12", false},
      {std::string(70, '0') + "42", "00042", true},
      {std::string(70, '0'), "00042", false},
      {"0004", "00042", false},
  };
  for (const auto& c : cases) {
    FoldedSearch search(c.needle);
    EXPECT_EQ(search.In(c.text), c.want) << c.text << " / " << c.needle;
  }
}

// A slip is one or two edits from the name meant (a swap of neighbours
// is one); anything further names nothing.
TEST(TextsTest, NearestNameOfASlip) {
  const std::vector<std::string> names = {"back", "cd",   "list",    "list-all",
                                          "ls",   "quit", "stats-db"};
  struct Case {
    std::string typed;
    std::optional<std::string> want;
  } cases[] = {
      {"lsit", "list"},         {"sl", "ls"},
      {"LIST", "list"},         {"qiut", "quit"},
      {"stats-bd", "stats-db"}, {"statsdb", "stats-db"},
      {"list-al", "list-all"},  {"cdd", "cd"},
      {"xyz", std::nullopt},    {"bcak", "back"},
      {"", std::nullopt},       {"networks", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestName(c.typed, names), c.want) << c.typed;
  EXPECT_EQ(EditDistance("format", "fromat"), 1u);
  EXPECT_EQ(EditDistance("", "abc"), 3u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
}

}  // namespace
}  // namespace vorn::shell
