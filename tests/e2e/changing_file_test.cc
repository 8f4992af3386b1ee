// The file changes under the running shell, POSIX: a writer that ignores the
// lock overwrites pages, or cuts the file short and puts it back, while the
// shell keeps reading. Every command must succeed or print an error; the
// shell is never killed by a signal, never hangs and never writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "dbwriter/db_writer.h"
#include "tests/e2e/live_program.h"
#include "tests/e2e/million_keys.h"
#include "tests/e2e/rogue_writer.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;
using Clock = std::chrono::steady_clock;

class ChangingFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vorn-changing-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    db_ = (dir_ / "ctrl.db").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Sends `round` to the shell again and again, one round at a time (a line
  // that names nothing ends each, and its error marks the round done), for
  // at least `duration` and then until `seen` holds, at most kGiveUp in all
  // (what a test waits for depends on where a writer's change falls, which
  // a loaded machine moves: rounds are repeated until it is seen rather
  // than timed). Then ends the shell's input and waits for it to finish.
  // Returns the exit status, none when the shell stopped answering.
  std::optional<int> Drive(LiveProgram& shell, const std::string& round,
                           std::chrono::milliseconds duration, const std::function<bool()>& seen) {
    const auto start = Clock::now();
    while (Clock::now() - start < kGiveUp) {
      if (Clock::now() - start >= duration && seen()) break;
      if (!shell.Send(round + kRoundEnd + "\n")) break;
      ++rounds_;
      if (!shell.WaitFor([&] { return Occurrences(shell.err(), kRoundEndError) >= rounds_; },
                         120000)) {
        return std::nullopt;
      }
    }
    shell.CloseInput();
    return shell.Wait(120000);
  }

  // Errors other than the round markers.
  size_t CommandErrors(const LiveProgram& shell) const {
    return Occurrences(shell.err(), "Error: ") - rounds_;
  }

  static void ExpectNoCrashReport(const LiveProgram& shell) {
    for (const char* report : {"Sanitizer", "runtime error", "assertion failed", "DEADLYSIGNAL"}) {
      EXPECT_EQ(shell.err().find(report), std::string::npos) << report << "\n"
                                                             << shell.err().substr(0, 4000);
    }
  }

  static size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  static constexpr std::chrono::seconds kGiveUp{300};
  static constexpr const char* kRoundEnd = "no-such-command";
  static constexpr const char* kRoundEndError = "Error: unknown command or bucket name";
  fs::path dir_;
  std::string db_;
  size_t rounds_ = 0;
};

TEST_F(ChangingFile, AWriterIgnoringTheLockCausesErrorsButNoCrashAndTheShellWritesNothing) {
  BucketSpec root;
  for (int b = 0; b < 4; ++b) {
    BucketSpec bucket;
    for (int i = 0; i < 600; ++i) {
      bucket.Put("key-" + std::to_string(i), "\x05value-" + std::to_string(i * b));
    }
    bucket.Nest("inner", BucketSpec().Put("x", "\x05y"));
    root.Nest("b" + std::to_string(b), std::move(bucket));
  }
  root.Put("big", "\x05" + std::string(20000, 'z'));  // overflow pages
  ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(root).bytes));

  LiveProgram shell;
  ASSERT_TRUE(shell.Start(VORN_EXPLORER_BIN, {db_}, {"NO_COLOR="}));
  RogueWriter writer;
  RogueWriter::Options options;
  options.phase_ms = 1500;
  ASSERT_TRUE(writer.Start(db_, options));

  // The listing and the count are cached per bucket once they succeed;
  // moving between buckets, the statistics and show read the file afresh.
  const std::string round =
      "la\ncount\nstats-bucket\nshow big\ncd b1\nla\ncount\nshow key-7\nstats-bucket\n"
      "cd inner\nla\nr\ncd b2\nstats-bucket\ncount\nr\nstats-db\n";
  std::optional<int> status = Drive(shell, round, std::chrono::milliseconds(3000), [&] {
    return CommandErrors(shell) > 0 && Occurrences(shell.out(), "Count: ") > 0;
  });
  std::optional<std::string> expected = writer.Stop();

  ASSERT_TRUE(status.has_value()) << "the shell hung";
  EXPECT_EQ(*status, 0) << shell.err().substr(0, 4000);
  ExpectNoCrashReport(shell);
  // The writer did reach the shell: some reads failed, others went through.
  EXPECT_GT(writer.writes(), 0u);
  EXPECT_GT(CommandErrors(shell), 0u);
  EXPECT_GT(Occurrences(shell.out(), "Count: "), 0u);
  // Nobody but the writer wrote to the file.
  ASSERT_TRUE(expected.has_value());
  EXPECT_TRUE(ReadWholeFile(db_) == *expected);
}

TEST_F(ChangingFile, AFileCutShortInTheMiddleOfLongWalksEndsThemWithAnError) {
  // A million keys: a list-all or a statistics walk over the root takes long
  // enough that the file is cut while it runs.
  ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(MillionKeys("\x05v")).bytes));

  LiveProgram shell;
  ASSERT_TRUE(shell.Start(VORN_EXPLORER_BIN, {db_}, {"NO_COLOR="}));
  RogueWriter writer;
  RogueWriter::Options options;
  options.phases = {RogueWriter::Phase::kShrink};
  options.pause_us = 30000;
  ASSERT_TRUE(writer.Start(db_, options));

  std::optional<int> status =
      Drive(shell, "stats-bucket\nla\ncount\n", std::chrono::milliseconds(0),
            [&] { return Occurrences(shell.err(), "shrank to") > 0; });
  std::optional<std::string> expected = writer.Stop();

  ASSERT_TRUE(status.has_value()) << "the shell hung";
  EXPECT_EQ(*status, 0) << shell.err().substr(0, 4000);
  ExpectNoCrashReport(shell);
  EXPECT_GT(Occurrences(shell.err(), "shrank to"), 0u) << shell.err().substr(0, 4000);
  ASSERT_TRUE(expected.has_value());
  EXPECT_TRUE(ReadWholeFile(db_) == *expected);
}

}  // namespace
}  // namespace vorn::e2e
