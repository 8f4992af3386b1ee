// The process's surroundings, POSIX: paths that name something other than a
// regular file, and standard streams closed at start (standard input alone:
// shell_e2e_test.cc, on both platforms). The shell must refuse
// at once, write nothing, and never read a file's bytes as commands.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "dbwriter/db_writer.h"
#include "tests/e2e/live_program.h"
#include "tests/e2e/rogue_writer.h"
#include "tests/e2e/run_program.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

class Surroundings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vorn-surround-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// A bound socket file that nobody listens on.
std::string MakeSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return bound ? path : "";
}

// The name of a fresh pseudo-terminal's terminal side; the controller side
// stays open in *master so the terminal exists while the test runs.
std::string MakeTerminal(int* master) {
  *master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (*master < 0 || ::grantpt(*master) != 0 || ::unlockpt(*master) != 0) return "";
  const char* name = ::ptsname(*master);
  return name ? name : "";
}

std::string FirstBlockDevice() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev", ec)) {
    if (e.is_block_file(ec)) return e.path().string();
  }
  return "";
}

TEST_F(Surroundings, PathsThatAreNoRegularFileAreRefusedAtOnceWithoutWriting) {
  const std::string fifo = Path("fifo.db");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  int master = -1;
  const std::string terminal = MakeTerminal(&master);
  ASSERT_FALSE(terminal.empty());
  const std::string socket = MakeSocket(Path("sock.db"));
  ASSERT_FALSE(socket.empty());
  // /proc files call themselves regular and empty: the check after opening
  // must catch them (the one before opening cannot).
  std::vector<std::string> paths = {fifo,     socket,          "/dev/null",        "/dev/zero",
                                    terminal, "/proc/version", "/proc/self/status"};
  if (std::string block = FirstBlockDevice(); !block.empty()) paths.push_back(block);

  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    LiveProgram shell;
    ASSERT_TRUE(shell.Start(VORN_EXPLORER_BIN, {path}, {"NO_COLOR="}));
    shell.CloseInput();
    const auto start = std::chrono::steady_clock::now();
    // Under the 10 s the shell waits for a lock, with room for a loaded
    // machine: what is caught is a wait for a writer or for the lock.
    std::optional<int> status = shell.Wait(8000);
    ASSERT_TRUE(status.has_value()) << "still running after 8 s";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(*status, 255);
    EXPECT_NE(StripLogPrefixes(shell.err())
                  .find("opening db file: " + path + "\nError: path must be to a file\n"),
              std::string::npos)
        << shell.err();
    // Nothing written: a FIFO still has no reader's data, a regular-looking
    // pseudo-file keeps its size.
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_size, after.st_size);
  }
  ::close(master);
}

TEST_F(Surroundings, StandardStreamsClosedTogetherAreAllTakenByTheNullDevice) {
  // A stored string that reads as three commands when taken for input.
  BucketSpec root;
  root.Put("script", "\x05\nstats-db\npwd\nhelp\n");
  const std::string db = Path("ctrl.db");
  const std::string bytes = dbwriter::Build(root).bytes;
  ASSERT_TRUE(dbwriter::WriteFile(db, bytes));

  // With output closed too, the file would otherwise become standard output
  // or error; what is left open shows that nothing ran.
  for (const char* closing : {"<&- >&-", "<&- 2>&-", "0<&- 1>&- 2>&-"}) {
    SCOPED_TRACE(closing);
    RunResult r = RunProgram(
        "/bin/sh", {"-c", std::string("exec \"$0\" \"$1\" ") + closing, VORN_EXPLORER_BIN, db}, "",
        {"NO_COLOR="});
    EXPECT_EQ(r.status, 0);
    const std::string both = StripLogPrefixes(r.out + r.err);
    EXPECT_TRUE(both.empty() || both == "opening db file: " + db + "\n") << both;
    EXPECT_TRUE(ReadWholeFile(db) == bytes);
  }
}

// A reader woken for every 64 KiB of output passes it at a third of the speed
// it does for every 1 MiB: output into a pipe asks for the wider buffer.
TEST(OutputPipe, IsWidenedToOneMebibyte) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_LT(::fcntl(fds[0], F_GETPIPE_SZ), 1 << 20);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(VORN_EXPLORER_BIN, VORN_EXPLORER_BIN, "--version", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("Version: "), std::string::npos) << out;
  // The most an unprivileged process may ask for bounds it.
  long most = 1 << 20;
  if (std::FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
    if (std::fscanf(f, "%ld", &most) != 1) most = 1 << 20;
    std::fclose(f);
  }
  EXPECT_GE(::fcntl(fds[0], F_GETPIPE_SZ), std::min(most, 1L << 20));
  ::close(fds[0]);
}

}  // namespace
}  // namespace vorn::e2e
