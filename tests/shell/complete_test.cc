#include "shell/complete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "shell/commands.h"
#include "shell/root.h"
#include "tests/shell/test_db.h"

namespace vorn::shell {
namespace {

using dbwriter::BucketSpec;
using testing::Str;

std::vector<std::string> Texts(const console::SuggestionList& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) out.emplace_back(s.Text(i));
  return out;
}

// Places the cursor by byte offset; npos puts it at the end. Doc("cd zq", 4) leaves only "cd z"
// before the cursor, which is why Zeta matches.
console::InputDocument Doc(std::string text, size_t cursor = std::string::npos) {
  console::InputDocument d;
  d.Text = std::move(text);
  d.CursorPosition = cursor == std::string::npos ? d.Text.size() : cursor;
  return d;
}

TEST(CompleteTest, Cases) {
  BucketSpec root;
  root.Nest("Alpha", BucketSpec().Put("inner", Str("x")));
  root.Put("alpha2", Str("2")).Nest("beta", BucketSpec()).Put("sun", Str("s"));
  root.Put("\xC5\xBFun", Str("long s")).Put("Zeta", Str("z")).Put("log entries", Str("l"));
  testing::TestDb db(root);
  CommandRegistry registry = NewShellRegistry();
  StateCompleter completer(&db.state(), &registry);

  const std::vector<std::string> offered = {
      "back",  "backup", "cd",           "check",    "clear", "count",    "diff",    "export",
      "find",  "format", "get",          "help",     "list",  "list-all", "load",    "meta",
      "page",  "pager",  "pages",        "pwd",      "quit",  "root",     "salvage", "show",
      "space", "state",  "stats-bucket", "stats-db", "tree",  "watch"};
  const std::vector<std::string> listOptions = {"--skip", "--limit", "--prefix",
                                                "--from", "--to",    "--key-hex"};
  const std::vector<std::string> keys = {"Alpha",       "Zeta", "alpha2",    "beta",
                                         "log entries", "sun",  "\xC5\xBFun"};
  struct Case {
    console::InputDocument doc;
    std::vector<std::string> want;
  } cases[] = {
      {Doc(""), offered},
      {Doc("c"), {"cd", "check", "clear", "count"}},  // not the alias cls
      {Doc("q"), {"quit"}},
      {Doc("l"), {"list", "list-all", "load"}},
      {Doc("L"), {"list", "list-all", "load"}},
      {Doc("cd"), {"cd"}},  // no space yet: still a command name
      {Doc("xyz"), {}},
      // cd offers the nested buckets alone, show every key.
      {Doc("cd "), {"Alpha", "beta"}},
      {Doc("show "), keys},
      {Doc("cd al"), {"Alpha"}},
      {Doc("show ALPHA"), {"Alpha", "alpha2"}},
      {Doc("show s"), {"sun", "\xC5\xBFun"}},  // long s upper-cases to S
      {Doc("show SU"), {"sun", "\xC5\xBFun"}},
      {Doc("show zq", 6), {"Zeta"}},  // the word ends at the cursor
      {Doc("cd s"), {}},
      {Doc("cd nothing"), {}},
      // cd and show complete the whole argument: a key name may hold spaces.
      {Doc("show log e"), {"log entries"}},
      {Doc("show LOG "), {"log entries"}},
      {Doc("cd Alpha "), {}},
      {Doc("show   al"), {"Alpha", "alpha2"}},  // spaces after the command are skipped
      // An argument that begins like an option completes the options.
      {Doc("cd --"), {"--key-hex"}},
      {Doc("show --k"), {"--key-hex"}},
      {Doc("cd -x"), {}},
      // Every command's options come from its row, in row order.
      {Doc("ls "), listOptions},
      {Doc("list --"), listOptions},
      {Doc("list --L"), {"--limit"}},
      {Doc("list --skip "), {"<n>"}},
      {Doc("ls --limit "), {"<n>"}},
      {Doc("list --skip 3"), {}},  // the digit does not begin <n>
      {Doc("list --skip 1 "), {"--limit", "--prefix", "--from", "--to", "--key-hex"}},
      {Doc("list --limit 2 --"), {"--skip", "--prefix", "--from", "--to", "--key-hex"}},
      {Doc("list --prefix "), {}},  // a key is made up, not offered
      {Doc("la "), {"--prefix", "--from", "--to"}},
      {Doc("list-all --from a "), {"--prefix", "--to"}},
      {Doc("backup -"), {"--force", "--compact", "--state"}},
      {Doc("export --"), {"--format", "--force"}},
      {Doc("export x.json --format "), {"json", "jsonl", "csv", "tsv"}},
      {Doc("get --"), {"--hex", "--text", "--key-hex"}},
      {Doc("diff --"), {"--keys-only", "--limit", "--previous"}},
      {Doc("diff --limit "), {"<n>"}},
      {Doc("watch "), {"--count", "--interval"}},
      {Doc("watch --interval "), {"<ms>"}},
      {Doc("f"), {"find", "format"}},
      {Doc("format "), {"text", "json", "jsonl", "csv", "tsv"}},
      {Doc("format json "), {}},  // one word chosen
      {Doc("pager "), {"on", "off", "auto"}},
      {Doc("pager a"), {"auto"}},
      {Doc("get "), keys},
      {Doc("find "), {"--keys", "--values", "--limit"}},
      {Doc("find --v"), {"--values"}},
      {Doc("find abc --keys "), {"--values", "--limit"}},
      {Doc("find --limit "), {"<n>"}},
      {Doc("find --limit 5 "), {"--keys", "--values"}},
      {Doc("find --keys --values --limit 1 "), {}},
      {Doc("tree "), {}},
      {Doc("check "), {"--state"}},
      {Doc("count "), {}},
      // help offers the commands' main texts, once.
      {Doc("help "), offered},
      {Doc("help st"), {"state", "stats-bucket", "stats-db"}},
      {Doc("help ls "), {}},
      {Doc(" cd"), {}},  // holds a space, first word is no command
      {Doc("foo bar"), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Texts(completer.Complete(c.doc)), c.want) << "'" << c.doc.Text << "'";
  }

  // A suggestion replaces the whole argument, from after the command's spaces.
  EXPECT_EQ(completer.Complete(Doc("show log e")).replace_from(), std::optional<size_t>(5));
  EXPECT_EQ(completer.Complete(Doc("cd   al")).replace_from(), std::optional<size_t>(5));
  EXPECT_EQ(completer.Complete(Doc("list --")).replace_from(), std::nullopt);

  auto all = completer.Complete(Doc("")).ToVector();
  ASSERT_EQ(all.size(), offered.size());
  EXPECT_EQ(all[0].Description, "go back one bucket level (alias b)");
  const size_t quit = std::find(offered.begin(), offered.end(), "quit") - offered.begin();
  EXPECT_EQ(all[quit].Description, "leave this horrible place");
  for (const auto& s : completer.Complete(Doc("cd ")).ToVector()) EXPECT_EQ(s.Description, "");
  auto n = completer.Complete(Doc("list --skip ")).ToVector();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].Description, "an integer");
  // The menu's texts of list's first two options are its own from of old.
  auto options = completer.Complete(Doc("ls ")).ToVector();
  ASSERT_GE(options.size(), 2u);
  EXPECT_EQ(options[0].Description, "--skip <n> skips n keys");
  EXPECT_EQ(options[1].Description, "--limit <n> limits the results n keys (-1=no limit)");
}

// Only a space ends the first word: with none yet the result is empty, as it is after a leading
// one, and a tab stays part of the word.
TEST(CompleteTest, FirstWord) {
  EXPECT_EQ(FirstWord(Doc("")), "");
  EXPECT_EQ(FirstWord(Doc("cd")), "");
  EXPECT_EQ(FirstWord(Doc("cd a b")), "cd");
  EXPECT_EQ(FirstWord(Doc(" cd")), "");
  EXPECT_EQ(FirstWord(Doc("cd\tx y")), "cd\tx");
}

// The binary search over a sorted listing must give what a plain walk with
// the case-insensitive prefix test gives, order included.
TEST(CompleteTest, SortedSearchAgreesWithWalk) {
  const std::vector<std::string> pieces = {"a",        "A",        "b", "B", "i",
                                           "I",        "\xC4\xB1", "s", "S", "\xC5\xBF",
                                           "\xC3\xA9", "\xC3\x89", "-", "0", "\xFF"};
  std::mt19937 rng(7);
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    const int len = int(rng() % 5);
    for (int k = 0; k < len; ++k) name += pieces[rng() % pieces.size()];
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  explorer::EntryList entries;
  for (const auto& n : names) entries.Add(n, 5, true, std::nullopt);

  const std::vector<std::string> words = {"",  "a",  "A", "ab", "i", "IS",
                                          "s", "sI", "-", "0a", "zz"};
  for (const auto& w : words) {
    auto fast = MatchingKeySuggestions(entries, w, /*sorted=*/true);
    auto walk = MatchingKeySuggestions(entries, w, /*sorted=*/false);
    EXPECT_EQ(Texts(fast), Texts(walk)) << w;
    if (w == "a") {
      EXPECT_FALSE(fast.empty());
    }
  }
}

}  // namespace
}  // namespace vorn::shell
