// backup: a copy of one committed state that the store opens and checks
// sound, written owner-only and renamed into place; refusals that protect
// the database and existing files; and a source that is never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "dbwriter/db_writer.h"
#include "tests/e2e/run_program.h"
#include "tests/read_file.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

// The files in a folder, by name.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    BucketSpec root;
    for (int i = 0; i < 300; ++i)
      root.Put("key" + std::to_string(i), "\x05" + std::string(40, 'v'));
    root.Nest("inline", BucketSpec().Put("a",
                                         "\x05"
                                         "1"));
    BucketSpec big;
    for (int i = 0; i < 200; ++i)
      big.Put("k" + std::to_string(i),
              "\x05"
              "value");
    root.Nest("paged", big);
    db_ = tmp_.File("ctrl.db");
    const dbwriter::Image img = dbwriter::Build(root);
    pageSize_ = img.layout.page_size;
    ASSERT_TRUE(dbwriter::WriteFile(db_, img.bytes));
    before_ = tests::ReadFile(db_);
  }
  // The database is never written, whatever a test did.
  void TearDown() override {
    EXPECT_TRUE(tests::ReadFile(db_) == before_) << "the database changed";
  }

  RunResult Run(const std::vector<std::string>& args) {
    RunResult r = RunProgram(VORN_EXPLORER_BIN, args, "", {"NO_COLOR="});
    r.err = StripLogPrefixes(r.err);
    return r;
  }

  tests::TempDir tmp_{"vorn-backup"};
  std::string db_;
  std::string before_;
  size_t pageSize_ = 0;
};

TEST_F(Backup, TheCopyOpensChecksSoundAndHoldsTheSameData) {
  const std::string copy = tmp_.File("copy.db");
  RunResult r = Run({db_, "-c", "backup " + copy});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("backup of txid ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" bytes written to " + copy + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nok\n"), std::string::npos) << r.out;
  EXPECT_EQ(FilesIn(tmp_.path()), (std::vector<std::string>{"copy.db", "ctrl.db"}));

  // Every page past the two meta pages as the source holds it.
  const std::string bytes = tests::ReadFile(copy);
  ASSERT_EQ(bytes.size(), before_.size());
  const size_t ps = pageSize_;
  EXPECT_TRUE(bytes.compare(2 * ps, std::string::npos, before_, 2 * ps, std::string::npos) == 0);

  // The meta lines of check differ (both slots of the copy hold one state).
  const std::string commands = "tree 0; find --limit 0 k; stats-bucket; cd paged; la";
  RunResult fromCopy = Run({copy, "-c", commands});
  RunResult fromSource = Run({db_, "-c", commands});
  EXPECT_EQ(fromCopy.status, 0) << fromCopy.err;
  EXPECT_EQ(fromCopy.out, fromSource.out);
}

TEST_F(Backup, RefusesToOverwriteOrToWriteOverTheDatabase) {
  const std::string existing = tmp_.File("existing.db");
  { std::ofstream(existing, std::ios::binary) << "keep me"; }
  RunResult refused = Run({db_, "-c", "backup " + existing});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error: " + existing + " exists (--force replaces it)"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(tests::ReadFile(existing), "keep me");

  RunResult forced = Run({db_, "-c", "backup --force " + existing});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(tests::ReadFile(existing).size(), before_.size());

  // The database itself, by any name: never, --force or not.
  std::vector<std::string> names = {db_};
  const std::string hard = tmp_.File("hard.db");
  fs::create_hard_link(db_, hard);
  names.push_back(hard);
#ifndef _WIN32
  const std::string soft = tmp_.File("soft.db");
  fs::create_symlink(db_, soft);
  names.push_back(soft);
#endif
  for (const std::string& name : names) {
    RunResult r = Run({db_, "-c", "backup --force " + name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.err.find("Error: " + name + " is the open database"), std::string::npos) << r.err;
  }

  const std::string nowhere = (tmp_.path() / "no-such-folder" / "copy.db").string();
  RunResult missing = Run({db_, "-c", "backup " + nowhere});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Error: create " + nowhere), std::string::npos) << missing.err;

  RunResult usage = Run({db_, "-c", "backup", "-c", "backup --quick x.db"});
  EXPECT_EQ(usage.status, 1);
  const std::string line = "Error: usage: backup [--force] [--compact] FILE\n";
  const size_t first = usage.err.find(line);
  ASSERT_NE(first, std::string::npos) << usage.err;
  EXPECT_NE(usage.err.find(line, first + 1), std::string::npos) << usage.err;
}

// --compact lays the state out afresh: no free pages, every key and value
// as in the source, whatever the shapes (branch levels, a value over many
// pages, inline, empty and nested buckets).
TEST_F(Backup, ACompactedCopyHoldsTheSameDataInFreshPages) {
  BucketSpec root;
  for (int i = 0; i < 20000; ++i)
    root.Put("key" + std::to_string(i),
             "\x05"
             "v" +
                 std::to_string(i));
  root.Put("big", "\x05" + std::string(30000, 'b'));
  root.Nest("empty", BucketSpec());
  root.Nest("inline", BucketSpec().Put("a",
                                       "\x05"
                                       "1"));
  BucketSpec deep;
  deep.Put("leaf",
           "\x05"
           "x");
  for (int i = 0; i < 5; ++i)
    deep = BucketSpec()
               .Nest("level" + std::to_string(i), deep)
               .Put("k",
                    "\x05"
                    "y");
  root.Nest("deep", deep);
  const std::string source = tmp_.File("source.db");
  ASSERT_TRUE(dbwriter::WriteFile(source, dbwriter::Build(root).bytes));

  const std::string copy = tmp_.File("compact.db");
  RunResult r = Run({source, "-c", "backup --compact " + copy});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nok\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 0 free pages;"), std::string::npos) << r.out;

  const std::string commands =
      "tree 0; la; show big; cd deep; la; cd level4; la; cd level3; la; root; cd inline; la; "
      "root; cd empty; la; count";
  RunResult fromCopy = Run({copy, "-c", commands});
  RunResult fromSource = Run({source, "-c", commands});
  EXPECT_EQ(fromCopy.status, 0) << fromCopy.err;
  EXPECT_EQ(fromCopy.out, fromSource.out);
  EXPECT_EQ(fromCopy.err.substr(fromCopy.err.find('\n')),
            fromSource.err.substr(fromSource.err.find('\n')));
  EXPECT_LT(tests::ReadFile(copy).size(), tests::ReadFile(source).size() + 4 * pageSize_);
}

TEST_F(Backup, ADamagedSourceIsCopiedAsItIsAndFailsTheRun) {
  dbwriter::Image img = dbwriter::Build(BucketSpec().Put("k",
                                                         "\x05"
                                                         "v"));
  dbwriter::damage::SetFreeList(img, {img.layout.bucket_roots.at("")});
  const std::string damaged = tmp_.File("damaged.db");
  ASSERT_TRUE(dbwriter::WriteFile(damaged, img.bytes));
  const std::string copy = tmp_.File("copy.db");
  RunResult r = Run({damaged, "-c", "backup " + copy});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("1 problem\n"), std::string::npos) << r.out;
  EXPECT_EQ(tests::ReadFile(copy).size(), img.bytes.size());
}

#ifndef _WIN32
TEST_F(Backup, TheCopyIsOwnerOnlyWhateverTheUmask) {
  const mode_t old = ::umask(0);
  RunResult r = Run({db_, "-c", "backup " + tmp_.File("open.db")});
  ::umask(old);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::stat(tmp_.File("open.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A write that fails part way (here a file-size limit, as a full disk
// would) leaves neither the target nor a temporary file behind.
TEST_F(Backup, AFailedWriteLeavesNothingBehind) {
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit limit = old;
  limit.rlim_cur = 5 * 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  RunResult r = Run({db_, "-c", "backup " + tmp_.File("copy.db")});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: write: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(FilesIn(tmp_.path()), std::vector<std::string>{"ctrl.db"});
}
#endif

}  // namespace
}  // namespace vorn::e2e
