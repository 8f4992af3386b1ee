#include "console/stdin_waiter.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "console/terminal.h"

#ifdef _WIN32
#include "base/windows_text.h"
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace vorn::console {
namespace {

constexpr char kCtrlC = '\x03';

// Keys of a terminal, read in raw mode only while waiting: what is written
// between the waits keeps the terminal's own line ends. A key pressed
// meanwhile waits in the terminal's input until the next wait reads it.
class TerminalWaiter : public StdinWaiter {
 public:
  explicit TerminalWaiter(std::unique_ptr<Terminal> t) : terminal_(std::move(t)) {}
  ~TerminalWaiter() override { terminal_->Restore(); }
  WaitResult Wait(int ms) override {
    std::string keys;
    // A terminal that refuses raw mode still reports a key, after Enter.
    (void)terminal_->EnterRaw();
    const ReadStatus read = terminal_->Read(keys, ms);
    terminal_->Restore();
    switch (read) {
      case ReadStatus::kTimeout:
        return WaitResult::kTimeout;
      case ReadStatus::kClosed:
        return WaitResult::kEnded;
      case ReadStatus::kData:
        break;
    }
    if (keys.find(kCtrlC) != std::string::npos) terminal_->Interrupt();
    return WaitResult::kKey;
  }

 private:
  std::unique_ptr<Terminal> terminal_;
};

// Only the time: standard input is not ours to read.
class SleepWaiter : public StdinWaiter {
 public:
  WaitResult Wait(int ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return WaitResult::kTimeout;
  }
};

#ifdef _WIN32

class PipeWaiter : public StdinWaiter {
 public:
  WaitResult Wait(int ms) override {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE || in == nullptr) return WaitResult::kEnded;
    // Only a pipe can still deliver more; a file or device has ended.
    if (::GetFileType(in) != FILE_TYPE_PIPE) return WaitResult::kEnded;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      DWORD avail = 0;
      if (!::PeekNamedPipe(in, nullptr, 0, nullptr, &avail, nullptr)) return WaitResult::kEnded;
      if (avail > 0) {
        char buf[4096];
        DWORD got = 0;
        if (!::ReadFile(in, buf, sizeof buf, &got, nullptr) || got == 0) return WaitResult::kEnded;
        continue;
      }
      if (std::chrono::steady_clock::now() >= deadline) return WaitResult::kTimeout;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

#else

class PipeWaiter : public StdinWaiter {
 public:
  WaitResult Wait(int ms) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // Rounded up: a part of a millisecond left is a wait, not none (a
      // wait of 1 ms would else never look at the input, and spin).
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return WaitResult::kTimeout;
      struct pollfd p {};
      p.fd = 0;
      p.events = POLLIN;
      const int r = poll(&p, 1, static_cast<int>(left.count()));
      if (r == 0) return WaitResult::kTimeout;
      if (r < 0) continue;  // a signal: wait on
      if (p.revents & POLLNVAL) return WaitResult::kEnded;
      char buf[4096];
      const ssize_t n = read(0, buf, sizeof buf);
      if (n == 0) return WaitResult::kEnded;
      if (n < 0 && errno != EINTR && errno != EAGAIN) return WaitResult::kEnded;
    }
  }
};

#endif

}  // namespace

std::unique_ptr<StdinWaiter> NewStdinWaiter(bool readPipe) {
  if (auto terminal = NewStdinTerminal())
    return std::make_unique<TerminalWaiter>(std::move(terminal));
  if (readPipe) return std::make_unique<PipeWaiter>();
  return std::make_unique<SleepWaiter>();
}

}  // namespace vorn::console
