// POSIX terminal backend. The saved settings live in globals because the
// signal handlers, the exit hook and the terminate hook must be able to put
// them back from anywhere: raw mode must never outlive the process.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "console/platform.h"
#include "console/restore_hooks.h"
#include "console/terminal.h"

namespace vorn::console {
namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

volatile sig_atomic_t g_raw_active = 0;
volatile sig_atomic_t g_resized = 0;
int g_in_fd = -1;
int g_out_fd = -1;
struct termios g_saved;
struct sigaction g_old_fatal[kFatalCount];
bool g_fatal_installed[kFatalCount];
struct sigaction g_old_winch;

// The exit text in two buffers: the editor fills the one not in use and
// then switches, so a handler never reads a buffer being changed.
std::string g_exit_text[2];
volatile sig_atomic_t g_exit_which = -1;  // -1: none

void SetExitTextOf(std::string_view text) {
  const int next = g_exit_which == 0 ? 1 : 0;
  if (text.empty()) {
    g_exit_which = -1;
    return;
  }
  g_exit_text[next].assign(text);
  g_exit_which = next;
}

// Async-signal-safe: only write(2) and tcsetattr(3).
void RestoreSettings() {
  if (!g_raw_active) return;
  g_raw_active = 0;
  if (const int which = g_exit_which; which >= 0) {
    g_exit_which = -1;
    ssize_t ignored = write(g_out_fd, g_exit_text[which].data(), g_exit_text[which].size());
    (void)ignored;
  }
  ssize_t ignored = write(g_out_fd, kPasteOff.data(), kPasteOff.size());
  (void)ignored;
  tcsetattr(g_in_fd, TCSANOW, &g_saved);
}

int FatalIndex(int sig) {
  for (int i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == sig) return i;
  }
  return -1;
}

// Puts the terminal back, then lets the signal do what it would have done
// without us: the old disposition is reinstated and the signal raised again
// (it is delivered as soon as this handler returns).
void OnFatalSignal(int sig) {
  const int saved_errno = errno;
  RestoreSettings();
  const int i = FatalIndex(sig);
  if (i >= 0) sigaction(sig, &g_old_fatal[i], nullptr);
  raise(sig);
  errno = saved_errno;
}

void OnResize(int) { g_resized = 1; }

void InstallSignalHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnFatalSignal;
  for (int i = 0; i < kFatalCount; ++i) {
    struct sigaction old {};
    sigaction(kFatalSignals[i], nullptr, &old);
    // A signal the process ignores stays ignored.
    g_fatal_installed[i] = old.sa_handler != SIG_IGN;
    if (!g_fatal_installed[i]) continue;
    g_old_fatal[i] = old;
    sigaction(kFatalSignals[i], &sa, nullptr);
  }
  struct sigaction winch {};
  sigemptyset(&winch.sa_mask);
  winch.sa_handler = OnResize;  // no SA_RESTART: a resize cuts the wait short
  sigaction(SIGWINCH, &winch, &g_old_winch);
}

void UninstallSignalHandlers() {
  for (int i = 0; i < kFatalCount; ++i) {
    if (g_fatal_installed[i]) sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
    g_fatal_installed[i] = false;
  }
  sigaction(SIGWINCH, &g_old_winch, nullptr);
}

class PosixTerminal : public RawModeTerminal {
 public:
  PosixTerminal(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
  ~PosixTerminal() override { Restore(); }

  bool SwitchToRaw() override {
    struct termios saved {};
    if (!isatty(in_) || tcgetattr(in_, &saved) != 0) return false;
    InstallRestoreHooksOnce(RestoreSettings);
    struct termios raw = saved;
    raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~OPOST;  // the editor writes "\r\n" itself
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // The handlers must be in place (and the saved settings known to them)
    // before the terminal changes, or a signal in between would leave it raw.
    g_saved = saved;
    g_in_fd = in_;
    g_out_fd = out_;
    InstallSignalHandlers();
    g_raw_active = 1;
    // TCSANOW rather than TCSAFLUSH: keys typed ahead must not be lost.
    if (tcsetattr(in_, TCSANOW, &raw) != 0) {
      g_raw_active = 0;
      UninstallSignalHandlers();
      return false;
    }
    return true;
  }

  void SwitchBack() override {
    RestoreSettings();
    UninstallSignalHandlers();
  }

  ReadStatus Read(std::string& out, int timeout_ms) override {
    struct pollfd p {};
    p.fd = in_;
    p.events = POLLIN;
    const int r = poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
    if (r < 0) return errno == EINTR ? ReadStatus::kTimeout : ReadStatus::kClosed;
    if (r == 0) return ReadStatus::kTimeout;
    char buf[4096];
    const ssize_t n = read(in_, buf, sizeof(buf));
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      return ReadStatus::kData;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadStatus::kTimeout;
    return ReadStatus::kClosed;
  }

  void Write(std::string_view bytes) override { platform::WriteAll(out_, bytes); }
  void SetExitText(std::string_view text) override { SetExitTextOf(text); }

  TerminalSize Size() override {
    struct winsize ws {};
    if ((ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) ||
        (ioctl(in_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)) {
      return TerminalSize{ws.ws_col, ws.ws_row > 0 ? ws.ws_row : 24};
    }
    return TerminalSize{};
  }

  bool TakeResize() override {
    if (!g_resized) return false;
    g_resized = 0;
    return true;
  }

  void Interrupt() override {
    Restore();
    signal(SIGINT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGINT);
    _exit(128 + SIGINT);  // only if the signal somehow did not end us
  }

 private:
  int in_;
  int out_;
};

}  // namespace

std::unique_ptr<Terminal> NewPosixTerminal(int in_fd, int out_fd) {
  return std::make_unique<PosixTerminal>(in_fd, out_fd);
}

}  // namespace vorn::console
