// Waiting between a watch's looks with standard input a pipe (POSIX): each
// wait lasts its time, however short, and sees the pipe end.
#include "console/stdin_waiter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace vorn::console {
namespace {

// Standard input replaced by a pipe while the test runs.
class PipeOnStdin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(fds_), 0);
    saved_ = ::dup(0);
    ASSERT_GE(::dup2(fds_[0], 0), 0);
  }
  void TearDown() override {
    ::dup2(saved_, 0);
    ::close(saved_);
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void EndInput() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

TEST_F(PipeOnStdin, AWaitOfOneMillisecondWaitsAndSeesTheEnd) {
  auto waiter = NewStdinWaiter(/*readPipe=*/true);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(waiter->Wait(1), WaitResult::kTimeout);
  // At least the time asked for (a busy machine only makes it longer).
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EndInput();
  EXPECT_EQ(waiter->Wait(1), WaitResult::kEnded);
}

}  // namespace
}  // namespace vorn::console
