// The file lock between real processes: a writer's exclusive lock makes the
// shell give up after its 10 s timeout; a running shell keeps out a writer
// that will not wait, lets other readers in, and lets the writer in once it
// has quit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/console/pty_harness.h"
#include "tests/e2e/live_program.h"
#include "tests/e2e/run_program.h"
#include "dbwriter/db_writer.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

// A lock of this test's own: a fresh open file description, as a writer in
// another process would have.
class WriterLock {
 public:
  explicit WriterLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // 0 when granted, else the errno of the refusal.
  int TryExclusive() {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return 0;
    return errno;
  }
  bool ok() const { return fd_ >= 0; }
  // Hands the descriptor (and the lock it holds) to the caller.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

class LockInterplay : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = tmp_.File("ctrl.db");
    ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(BucketSpec()
                                                             .Put("a",
                                                                  "\x05"
                                                                  "1")
                                                             .Put("b",
                                                                  "\x05"
                                                                  "2"))
                                             .bytes));
  }
  tests::TempDir tmp_{"vorn-lock"};
  std::string db_;
};

// The one slow case: the real 10 s wait of the program (the store's own
// tests cover short timeouts).
TEST_F(LockInterplay, AWriterHoldingTheLockMakesTheShellGiveUpAfterTenSeconds) {
  WriterLock writer(db_);
  ASSERT_TRUE(writer.ok());
  ASSERT_EQ(writer.TryExclusive(), 0);

  const auto start = std::chrono::steady_clock::now();
  RunResult r = RunProgram(VORN_EXPLORER_BIN, {db_}, "ls\n", {"NO_COLOR="});
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("gave up after %.2f s\n", waited);

  EXPECT_EQ(r.status, kStatusMinusOne);
  EXPECT_NE(
      StripLogPrefixes(r.err).find(
          "opening db file: " + db_ + "\nError: timeout\n" +
          "another process holds the file open for writing; --live reads it without the lock\n"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("Key"), std::string::npos);  // no command ran
  // The store only gives up once 9.95 s have passed.
  EXPECT_GE(waited, 9.9);
}

// --timeout sets the wait: 0 tries once. Off a terminal nothing is said
// while waiting; on one, one line after a second says who holds the file and
// what to do.
TEST_F(LockInterplay, TimeoutOptionAndTheStillWaitingLineOnATerminal) {
  WriterLock writer(db_);
  ASSERT_TRUE(writer.ok());
  ASSERT_EQ(writer.TryExclusive(), 0);

  const auto start = std::chrono::steady_clock::now();
  RunResult once = RunProgram(VORN_EXPLORER_BIN, {"--timeout", "0", db_, "-c", "ls"}, "");
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("--timeout 0 gave up after %.2f s\n", waited);
  EXPECT_EQ(once.status, kStatusMinusOne);
  EXPECT_NE(StripLogPrefixes(once.err).find("Error: timeout\n"), std::string::npos) << once.err;
  EXPECT_EQ(once.err.find("waiting for it"), std::string::npos) << once.err;
  EXPECT_LT(waited, 9.0);  // far from the default 10 s

  testing::PtySession pty;
  ASSERT_TRUE(pty.Start({VORN_EXPLORER_BIN, "--timeout", "30", db_}, 24, 200,
                        {"TERM=xterm", "NO_COLOR=1"}));
  ASSERT_TRUE(pty.WaitForText(
      "another process holds the file open for writing; waiting for it (Ctrl-C gives up; --live "
      "reads without the lock)",
      20000))
      << pty.screen().Text();
  // The writer lets go: the shell opens the file and prompts.
  ::close(writer.Release());
  ASSERT_TRUE(pty.WaitForText("root>", 20000)) << pty.screen().Text();
  pty.Send("quit\r");
  EXPECT_TRUE(pty.WaitExit().has_value());
}

// diff's other file waits for its lock as --timeout says, not 10 s.
TEST_F(LockInterplay, DiffWaitsForTheOtherFilesLockAsTimeoutSays) {
  const std::string other = tmp_.File("other.db");
  fs::copy_file(db_, other);
  WriterLock writer(other);
  ASSERT_TRUE(writer.ok());
  ASSERT_EQ(writer.TryExclusive(), 0);
  const auto start = std::chrono::steady_clock::now();
  RunResult r = RunProgram(VORN_EXPLORER_BIN, {"--timeout", "0", db_, "-c", "diff " + other}, "");
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(StripLogPrefixes(r.err).find("Error: " + other + ": timeout\n"), std::string::npos)
      << r.err;
  EXPECT_LT(waited, 9.0);  // far from the default 10 s
}

TEST_F(LockInterplay, ARunningShellKeepsOutAWriterButNotOtherReaders) {
  LiveProgram shell;
  ASSERT_TRUE(shell.Start(VORN_EXPLORER_BIN, {db_}, {"NO_COLOR="}));
  // Once a command has answered, the store is open and its lock taken.
  ASSERT_TRUE(shell.Send("count\n"));
  ASSERT_TRUE(shell.WaitForOut("Count: 2\n")) << shell.err();

  WriterLock writer(db_);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(writer.TryExclusive(), EWOULDBLOCK);

  // A second reader opens at once beside the first.
  RunResult other = RunProgram(VORN_EXPLORER_BIN, {db_}, "count\n", {"NO_COLOR="});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out, "Count: 2\n");
  EXPECT_EQ(writer.TryExclusive(), EWOULDBLOCK);  // the first shell still holds it

  ASSERT_TRUE(shell.Send("quit\n"));
  EXPECT_EQ(shell.Wait(), 0);
  EXPECT_EQ(writer.TryExclusive(), 0);
}

}  // namespace
}  // namespace vorn::e2e
