// Files the shell writes for the user (backup, export), POSIX: the
// temporary file beside the target never outlives the command, whether it
// ends with a signal or its folder is renamed under it; targets that are
// not regular files are refused before anything is written; a target name
// as long as the folder allows still works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>  // mkfifo
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codec/encode.h"
#include "dbwriter/db_writer.h"
#include "tests/e2e/live_program.h"
#include "tests/e2e/run_program.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

// Temporary files the shell left in a folder.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Waits, at most 30 s, until a temporary file shows in dir.
bool TemporaryFileAppears(const fs::path& dir) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Leftovers(dir).empty()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class NewFiles : public ::testing::Test {
 protected:
  // A database of 256 MiB in values, so that a copy takes a while.
  static void SetUpTestSuite() {
    dir_ = new tests::TempDir("vorn-newfiles");
    BucketSpec data;
    for (int i = 0; i < 64; ++i)
      data.Put("v" + std::to_string(100 + i),
               codec::EncodeString(std::string(4 << 20, 'a' + i % 26)));
    ASSERT_TRUE(dbwriter::WriteFile(Db(), dbwriter::Build(BucketSpec().Nest("data", data)).bytes));
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Db() { return dir_->File("ctrl.db"); }

  // Runs command in a shell and sends sig once its temporary file exists
  // in out. False when the command ended first (it was quicker than the
  // signal): nothing was shown then.
  bool SignalledWhileWriting(const std::string& command, const fs::path& out, int sig) {
    LiveProgram shell;
    EXPECT_TRUE(shell.Start(VORN_EXPLORER_BIN, {Db()}, {"NO_COLOR="}));
    EXPECT_TRUE(shell.Send(command + "\n"));
    EXPECT_TRUE(TemporaryFileAppears(out)) << command;
    ::kill(shell.pid(), sig);
    const std::optional<int> status = shell.Wait();
    EXPECT_TRUE(status.has_value());
    if (status && *status != 128 + sig) return false;
    EXPECT_EQ(Leftovers(out), std::vector<std::string>()) << command << " " << sig;
    return true;
  }

  static tests::TempDir* dir_;
};
tests::TempDir* NewFiles::dir_ = nullptr;

// Ctrl-C, a termination or a hang-up during the copy or the export: the
// process ends as the signal says, and the temporary file goes with it.
TEST_F(NewFiles, SignalsRemoveTheTemporaryFile) {
  struct Case {
    std::string command;
    int sig;
  } cases[] = {
      {"backup ", SIGINT},
      {"backup ", SIGTERM},
      {"backup ", SIGHUP},
      {"cd data\nexport --format jsonl ", SIGTERM},
  };
  for (const Case& c : cases) {
    tests::TempDir out("vorn-newfiles-out");
    bool shown = false;
    // A command quicker than the signal shows nothing: a few tries.
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
      const std::string target = out.File("copy" + std::to_string(attempt));
      shown = SignalledWhileWriting(c.command + target, out.path(), c.sig);
    }
    EXPECT_TRUE(shown) << c.command << ": always done before the signal";
  }
}

// The folder renamed while the copy is made: the copy is given its name in
// the folder where it was made, and no temporary file stays behind.
TEST_F(NewFiles, AFolderRenamedDuringTheCopyKeepsNoTemporaryFile) {
  tests::TempDir base("vorn-newfiles-base");
  const fs::path before = base.path() / "before", after = base.path() / "after";
  fs::create_directory(before);
  LiveProgram shell;
  ASSERT_TRUE(shell.Start(VORN_EXPLORER_BIN, {Db()}, {"NO_COLOR="}));
  ASSERT_TRUE(shell.Send("backup " + (before / "copy.db").string() + "\nquit\n"));
  ASSERT_TRUE(TemporaryFileAppears(before));
  fs::rename(before, after);
  ASSERT_EQ(shell.Wait(), std::optional<int>(0)) << shell.err();
  EXPECT_EQ(Leftovers(after), std::vector<std::string>());
  EXPECT_TRUE(fs::exists(after / "copy.db") || shell.err().find("Error") != std::string::npos)
      << shell.err();
}

// A target that is not a regular file is refused at once, with or without
// --force, and stays what it was; nothing is written beside it.
TEST_F(NewFiles, TargetsThatAreNotRegularFilesAreRefusedAtOnce) {
  tests::TempDir out("vorn-newfiles-out");
  // Devices reached through links in the test's folder: a fault here must
  // not replace a device of the machine.
  const std::string toNull = out.File("to-null"), toStdout = out.File("to-stdout");
  const std::string fifo = out.File("fifo"), folder = out.File("folder");
  fs::create_symlink("/dev/null", toNull);
  fs::create_symlink("/dev/stdout", toStdout);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  for (const std::string& target : {toNull, toStdout, fifo, folder}) {
    for (const char* command : {"backup ", "backup --force ", "export --force "}) {
      const auto start = std::chrono::steady_clock::now();
      const RunResult r = RunProgram(VORN_EXPLORER_BIN, {Db(), "-c", std::string(command) + target},
                                     "", {"NO_COLOR="});
      EXPECT_EQ(r.status, 1) << command << target;
      EXPECT_NE(r.err.find("Error: " + target + ": not a regular file"), std::string::npos)
          << command << target << "\n"
          << r.err;
      // Refused before the copy: far quicker than writing 256 MiB.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
  }
  EXPECT_TRUE(fs::is_symlink(toNull));
  EXPECT_TRUE(fs::is_symlink(toStdout));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Leftovers(out.path()), std::vector<std::string>());
}

// The temporary name is short: a target of 255 bytes, the longest name a
// folder holds, is written.
TEST_F(NewFiles, ATargetNameOfTheLongestLengthIsWritten) {
  tests::TempDir out("vorn-newfiles-out");
  const std::string target = out.File(std::string(255, 'n'));
  const RunResult r =
      RunProgram(VORN_EXPLORER_BIN, {Db(), "-c", "backup " + target}, "", {"NO_COLOR="});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(fs::file_size(target), uint64_t{256} << 20);
  EXPECT_EQ(Leftovers(out.path()), std::vector<std::string>());
}

}  // namespace
}  // namespace vorn::e2e
