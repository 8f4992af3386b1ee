// A database that holds data is never written: every command of the shell,
// run on the real program, leaves the file's bytes, modification time and
// inode change time as they were, also when the file may not be written. The
// one write there is lays out a fresh database in an empty file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "codec/encode.h"
#include "tests/e2e/run_program.h"
#include "dbwriter/db_writer.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

// Every command and alias, options, bare names and quoted names, failing
// commands too, ending with quit.
const char kEveryCommand[] =
    "ls\nlist\nla\nlist-all\nlist --skip 1 --limit 2\nls --limit 0\n"
    "cd users\npwd\nshow alice\ncount\nstats-bucket\nback\n"
    "users\nteam\npwd\nb\nr\n\"users\"\ncd ..\nroot\n"
    "show version\nshow missing\ncount\nstats-db\nstats-bucket\nhelp\nclear\n"
    "cd nothing\nnothing here\nback\nq\n";

struct FileState {
  std::string bytes;
  timespec mtime{}, ctime{};
  mode_t mode = 0;
};

FileState Snapshot(const std::string& path) {
  FileState s;
  std::ifstream in(path, std::ios::binary);
  s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  s.mode = st.st_mode;
  return s;
}

void ExpectUnchanged(const FileState& before, const FileState& after, const std::string& what) {
  EXPECT_TRUE(before.bytes == after.bytes) << what << ": bytes changed";
  EXPECT_EQ(before.mtime.tv_sec, after.mtime.tv_sec) << what;
  EXPECT_EQ(before.mtime.tv_nsec, after.mtime.tv_nsec) << what;
  EXPECT_EQ(before.ctime.tv_sec, after.ctime.tv_sec) << what;
  EXPECT_EQ(before.ctime.tv_nsec, after.ctime.tv_nsec) << what;
  EXPECT_EQ(before.mode, after.mode) << what;
}

class ReadOnlyGuarantee : public ::testing::Test {
 protected:
  void SetUp() override { fs::permissions(dir_, fs::perms::all); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // An old modification time: a write during the run, however quick, moves
  // it to the present.
  static void Backdate(const std::string& path) {
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  // Root writes whatever the permission bits say, and without setpriv it
  // cannot shed that.
  static bool CannotDropRoot() { return ::geteuid() == 0 && !fs::exists("/usr/bin/setpriv"); }

  // Runs the shell; as root the run drops to nobody, so that permission
  // bits bind it as they bind an ordinary user.
  static RunResult Shell(const std::string& db, const std::string& input) {
    if (::geteuid() == 0 && fs::exists("/usr/bin/setpriv")) {
      return RunProgram(
          "/usr/bin/setpriv",
          {"--reuid=65534", "--regid=65534", "--clear-groups", "--", VORN_EXPLORER_BIN, db}, input,
          {"NO_COLOR="});
    }
    return RunProgram(VORN_EXPLORER_BIN, {db}, input, {"NO_COLOR="});
  }

  // Under /tmp, which anyone may enter: the unprivileged runs need that.
  tests::TempDir tmp_{"vorn-ro", "/tmp"};
  const fs::path& dir_ = tmp_.path();
};

TEST_F(ReadOnlyGuarantee, EveryCommandLeavesADatabaseWithDataUntouched) {
  BucketSpec users;
  users.Put("alice", codec::EncodeString("admin")).Put("bob", codec::EncodeInt32(300));
  users.Nest("team", BucketSpec().Put("lead",
                                      "\x05"
                                      "alice"));
  BucketSpec root;
  root.Nest("users", users);
  root.Put("version",
           "\x05"
           "1.2.3");
  root.Put("big", "\x05" + std::string(10000, 'b'));  // overflow pages
  const std::string bytes = dbwriter::Build(root).bytes;

  for (const char* mode : {"writable", "read-only"}) {
    SCOPED_TRACE(mode);
    const std::string db = Path(std::string(mode) + ".db");
    ASSERT_TRUE(dbwriter::WriteFile(db, bytes));
    // Readable by the unprivileged run; writable by it only in the first case.
    fs::permissions(db, std::string(mode) == "writable" ? fs::perms(0666) : fs::perms(0444));
    Backdate(db);
    const FileState before = Snapshot(db);

    RunResult r = Shell(db, kEveryCommand);
    EXPECT_EQ(r.status, 0) << r.err;
    // The run did reach the data: the listing, the value and the path.
    EXPECT_NE(r.out.find("version  string  1.2.3"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("admin\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("users.team\n"), std::string::npos) << r.err;
    // Only the three commands meant to fail did: cd nothing, nothing here, back at the root.
    size_t errors = 0;
    for (size_t at = r.err.find("Error: "); at != std::string::npos;
         at = r.err.find("Error: ", at + 1)) {
      ++errors;
    }
    EXPECT_EQ(errors, 3u) << r.err;

    ExpectUnchanged(before, Snapshot(db), mode);
  }
}

TEST_F(ReadOnlyGuarantee, OnlyAnEmptyFileIsWrittenAndThenNeverAgain) {
  const std::string db = Path("empty.db");
  ASSERT_TRUE(dbwriter::WriteFile(db, ""));
  fs::permissions(db, fs::perms(0666));
  RunResult first = Shell(db, "ls\ncount\n");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "Key  Type  Value  \nskipped: 0, limit: 100Count: 0\n");

  // Two meta pages, the free-page list and the empty root leaf.
  const FileState made = Snapshot(db);
  const size_t ps = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  ASSERT_EQ(made.bytes.size(), 4 * ps);
  EXPECT_EQ(made.bytes[8], 0x04);           // page 0: meta
  EXPECT_EQ(made.bytes[ps + 8], 0x04);      // page 1: meta
  EXPECT_EQ(made.bytes[2 * ps + 8], 0x10);  // page 2: freelist
  EXPECT_EQ(made.bytes[3 * ps + 8], 0x02);  // page 3: leaf

  // Now it holds a database: later runs leave it alone.
  Backdate(db);
  const FileState before = Snapshot(db);
  RunResult again = Shell(db, kEveryCommand);
  EXPECT_EQ(again.status, 0) << again.err;
  ExpectUnchanged(before, Snapshot(db), "initialised file");
}

TEST_F(ReadOnlyGuarantee, AnEmptyFileThatMayNotBeWrittenFailsToOpenAndStaysEmpty) {
  if (CannotDropRoot()) GTEST_SKIP() << "running as root without setpriv";
  const std::string db = Path("locked-empty.db");
  ASSERT_TRUE(dbwriter::WriteFile(db, ""));
  fs::permissions(db, fs::perms(0444));
  Backdate(db);
  const FileState before = Snapshot(db);
  RunResult r = Shell(db, "ls\n");
  EXPECT_EQ(r.status, kStatusMinusOne);
  EXPECT_NE(StripLogPrefixes(r.err).find("Error: open " + db + ": Permission denied\n"),
            std::string::npos)
      << r.err;
  ExpectUnchanged(before, Snapshot(db), "empty read-only file");
}

}  // namespace
}  // namespace vorn::e2e
