// Runs a program in a pseudo-terminal for tests: type keys into it, watch
// what it draws through a screen model, and compare the terminal settings
// before and after it ran.
//
//   PtySession s;
//   ASSERT_TRUE(s.Start({"/path/to/program", "arg"}));
//   ASSERT_TRUE(s.WaitForText("root> "));
//   s.Send("list\r");
//   ASSERT_TRUE(s.WaitFor([&] { return s.screen().FindRow("Key") >= 0; }));
//   s.Send("quit\r");
//   EXPECT_EQ(s.WaitExit(), 0);  // the wait status: exited with 0
//   EXPECT_TRUE(SameSettings(s.initial_settings(), s.Settings()));
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/console/vt_screen.h"

namespace vorn::testing {

// How long a wait for the program lasts at most: long enough for a loaded
// machine, and only ever reached when what is waited for never comes.
inline constexpr int kWaitMs = 30000;

inline bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0;
}

class PtySession {
 public:
  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // Starts argv[0] (a path) with the terminal as its controlling terminal
  // and as its standard input, output and error. `env` entries ("NAME=value"
  // sets, "NAME" alone unsets) change the inherited environment.
  bool Start(const std::vector<std::string>& argv, int rows = 24, int cols = 80,
             const std::vector<std::string>& env = {}) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    const char* name = ptsname(master_);
    if (name == nullptr) return false;
    // The test keeps its own descriptor of the terminal so that it can read
    // the settings, even after the program has gone.
    slave_ = open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0 || tcgetattr(slave_, &initial_) != 0) return false;
    SetWindowSize(rows, cols);
    screen_ = VtScreen(rows, cols);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) RunChild(argv, env, name);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Reads output until pred() holds or the time is up; returns pred().
  bool WaitFor(const std::function<bool()>& pred, int timeout_ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (pred()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return pred();
      Pump(static_cast<int>(std::min<long long>(left.count(), 50)));
    }
  }
  bool WaitForText(std::string_view text, int timeout_ms = kWaitMs) {
    return WaitFor([&] { return screen_.FindRow(text) >= 0; }, timeout_ms);
  }
  // Waits until the raw output since byte `from` contains `bytes`.
  bool WaitForOutput(std::string_view bytes, size_t from = 0, int timeout_ms = kWaitMs) {
    return WaitFor([&] { return output_.find(bytes, from) != std::string::npos; }, timeout_ms);
  }
  // Waits, at most timeout_ms, until the program has done all it will do
  // for what was sent: no thread of it runs (each waits for input or a
  // timer) and everything it wrote has been read. A redraw is
  // then complete, however slowly a loaded machine ran it. (A thread woken
  // by what was sent is runnable from the moment it was sent.)
  bool Settle(int timeout_ms = kWaitMs) {
    return WaitFor([&] { return AllThreadsSleep() && !Pump(0) && AllThreadsSleep() && !Pump(0); },
                   timeout_ms);
  }

  // The wait status once the program has ended, or nullopt after the timeout.
  std::optional<int> WaitExit(int timeout_ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exited_) {
      const pid_t r = waitpid(pid_, &status_, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      Pump(20);
    }
    Pump(0);
    return status_;
  }

  void Resize(int rows, int cols) {
    SetWindowSize(rows, cols);  // the kernel tells the program with SIGWINCH
    screen_.Resize(rows, cols);
  }

  termios Settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  const termios& initial_settings() const { return initial_; }
  const std::string& output() const { return output_; }
  const VtScreen& screen() const { return screen_; }
  pid_t pid() const { return pid_; }

 private:
  [[noreturn]] static void RunChild(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env, const char* name) {
    setsid();
    const int tty = open(name, O_RDWR);  // becomes the controlling terminal
    if (tty < 0) _exit(126);
    ioctl(tty, TIOCSCTTY, 0);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (tty > 2) close(tty);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }

  void SetWindowSize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  // Reads what the program wrote within timeout_ms; whether there was any.
  bool Pump(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    bool got = false;
    for (;;) {
      const ssize_t n = read(master_, buf, sizeof(buf));
      if (n <= 0) return got;
      got = true;
      output_.append(buf, static_cast<size_t>(n));
      screen_.Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
  }

  // Whether no thread of the program runs or waits for the disk (R or D in
  // its stat line): each sleeps, or the program has ended.
  bool AllThreadsSleep() const {
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return true;  // gone: nothing more will come
    bool asleep = true;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const std::string stat = tasks + "/" + e->d_name + "/stat";
      char line[512] = {};
      const int fd = open(stat.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const ssize_t n = read(fd, line, sizeof line - 1);
      close(fd);
      // "pid (name) S ...": the state follows the last parenthesis.
      const char* close_paren = n > 0 ? strrchr(line, ')') : nullptr;
      const char state = close_paren != nullptr && close_paren[1] == ' ' ? close_paren[2] : 'S';
      if (state == 'R' || state == 'D') asleep = false;  // running, or in the disk's wait
    }
    closedir(dir);
    return asleep;
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  termios initial_{};
  std::string output_;
  VtScreen screen_{24, 80};
};

}  // namespace vorn::testing
