#include "shell/file_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/backup.h"
#include "shell/commands.h"
#include "shell/complete.h"
#include "shell/diff.h"
#include "shell/export.h"
#include "shell/load.h"
#include "shell/root.h"
#include "shell/salvage.h"
#include "tests/shell/test_db.h"
#include "tests/temp_dir.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;
using testing::Str;

// Sets an environment variable for one test, and puts back what it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }

 private:
  void Set(const std::optional<std::string>& value) {
#ifdef _WIN32
    ::_putenv_s(name_, value ? value->c_str() : "");
#else
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

console::InputDocument Doc(const std::string& text) {
  console::InputDocument d;
  d.Text = text;
  d.CursorPosition = text.size();  // the tests' texts are ASCII
  return d;
}

std::vector<std::string> Texts(const console::SuggestionList& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) out.emplace_back(s.Text(i));
  return out;
}

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

// A folder of names as users have them: spaces, a dot file, a subfolder.
class FileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root() / "my dbs");
    fs::create_directory(root() / "sub");
    for (const char* name : {"my ctrl.db", "my other.db", "plain.db", ".hidden", "sub/inner.db"}) {
      Touch(root() / name);
    }
  }
  fs::path root() const { return dir_.path(); }
  std::string Root() const { return root().generic_string(); }

  tests::TempDir dir_{"vorn-file-names"};
};

TEST_F(FileNamesTest, CompletesFileArgumentsAsTheUsersShellDoes) {
  testing::TestDb db(BucketSpec().Put("k", Str("v")));
  CommandRegistry registry = NewShellRegistry();
  StateCompleter completer(&db.state(), &registry);
  ScopedEnv home("HOME", Root());
  const std::string r = Root();
  struct Case {
    std::string line;
    std::vector<std::string> want;
  } cases[] = {
      // A name with a space comes quoted; a folder's quote stays open.
      {"backup " + r + "/my",
       {"\"" + r + "/my ctrl.db\"", "\"" + r + "/my dbs/", "\"" + r + "/my other.db\""}},
      {"backup --force \"" + r + "/my c", {"\"" + r + "/my ctrl.db\""}},
      {"export " + r + "/pl", {r + "/plain.db"}},
      // Dot files only when asked for; folders end with a slash.
      {"export " + r + "/",
       {"\"" + r + "/my ctrl.db\"", "\"" + r + "/my dbs/", "\"" + r + "/my other.db\"",
        r + "/plain.db", r + "/sub/"}},
      {"export " + r + "/.h", {r + "/.hidden"}},
      {"diff " + r + "/sub/", {r + "/sub/inner.db"}},
      {"load " + r + "/pl", {r + "/plain.db"}},
      {"load " + r + "/plain.db " + r + "/s", {r + "/sub/"}},
      // An option's value is a file name when the row calls it one.
      {"salvage --db " + r + "/pl", {r + "/plain.db"}},
      // The home folder: listed through HOME, offered as typed.
      {"export ~/pl", {"~/plain.db"}},
      {"diff ~", {"~/"}},
      // Options and their values are not file names.
      {"diff --k", {"--keys-only"}},
      {"export --format " + r, {}},
      {"export " + r + "/nothing-here", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Texts(completer.Complete(Doc(c.line))), c.want) << c.line;
  }
}

TEST_F(FileNamesTest, ASuggestionReplacesTheWholeWordQuoteIncluded) {
  const auto list =
      FileNameSuggestions(Doc("backup --force \"" + Root() + "/my c"), [](auto) { return false; });
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->replace_from(), std::optional<size_t>(15));
  const auto none = FileNameSuggestions(Doc("export --format js"),
                                        [](std::string_view o) { return o == "--format"; });
  EXPECT_FALSE(none.has_value());
}

TEST(ExpandHomeTest, OnlyALeadingTildeIsTheHomeFolder) {
  ScopedEnv home("HOME", std::string("/home/op"));
  EXPECT_EQ(ExpandHome("~"), "/home/op");
  EXPECT_EQ(ExpandHome("~/x.json"), "/home/op/x.json");
  EXPECT_EQ(ExpandHome("~op/x.json"), "~op/x.json");
  EXPECT_EQ(ExpandHome("a/~/x"), "a/~/x");
  EXPECT_EQ(ExpandHome("x~"), "x~");
  ScopedEnv noHome("HOME", std::nullopt);
#ifndef _WIN32
  EXPECT_EQ(ExpandHome("~/x.json"), "~/x.json");
#endif
}

TEST_F(FileNamesTest, FileArgumentsWriteAndReadBelowTheHomeFolder) {
  testing::TestDb db(BucketSpec().Put("k", Str("v")));
  CommandRegistry registry = NewShellRegistry();
  ScopedEnv home("HOME", Root());
  EXPECT_TRUE(ExportSubtree(db.state(), registry, "~/x.jsonl --format jsonl").ok());
  EXPECT_TRUE(fs::is_regular_file(root() / "x.jsonl"));
  EXPECT_TRUE(BackupDatabase(db.state(), registry, "\"~/my copy.db\"").ok());
  EXPECT_TRUE(fs::is_regular_file(root() / "my copy.db"));
  EXPECT_TRUE(DiffDatabases(db.state(), registry, "\"~/my copy.db\"").ok());
  EXPECT_TRUE(SalvageSubtree(db.state(), registry, "~/s.jsonl --format jsonl").ok());
  EXPECT_TRUE(fs::is_regular_file(root() / "s.jsonl"));
  EXPECT_TRUE(LoadRecords(db.state(), registry, "~/s.jsonl ~/loaded.db").ok());
  EXPECT_TRUE(fs::is_regular_file(root() / "loaded.db"));
}

}  // namespace
}  // namespace vorn::shell
