// Windows console backend of the line editor. Input runs in virtual-terminal
// mode, so keys arrive as the same byte sequences a POSIX terminal sends
// (arrows as ESC [ A, and so on) and one decoder serves both platforms.
// The saved console modes live in globals because the control handler, the
// exit hook and the terminate hook must be able to put them back from
// anywhere: raw input must never outlive the process.
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "base/windows_text.h"
#include "console/platform.h"
#include "console/restore_hooks.h"
#include "console/terminal.h"
#include "console/windows_input.h"

namespace vorn::console {
namespace {

// The exit code Windows gives a console process ended by Ctrl-C
// (STATUS_CONTROL_C_EXIT).
constexpr UINT kInterruptExitCode = 0xC000013A;

std::atomic<bool> g_raw_active{false};
HANDLE g_in = INVALID_HANDLE_VALUE;
HANDLE g_out = INVALID_HANDLE_VALUE;
DWORD g_saved_in_mode = 0;
DWORD g_saved_out_mode = 0;

// Written on the way out (see Terminal::SetExitText); the control handler
// runs on a thread of its own, hence the lock.
std::mutex g_exit_mutex;
std::string g_exit_text;

void RestoreModes() {
  if (!g_raw_active.exchange(false)) return;
  {
    std::lock_guard lock(g_exit_mutex);
    platform::WriteAll(g_out, g_exit_text);
    g_exit_text.clear();
  }
  platform::WriteAll(g_out, kPasteOff);
  ::SetConsoleMode(g_in, g_saved_in_mode);
  ::SetConsoleMode(g_out, g_saved_out_mode);
}

// Ctrl-Break, closing the window, logoff and shutdown: put the console back,
// then let the default handling end the process.
BOOL WINAPI OnConsoleControl(DWORD) {
  RestoreModes();
  return FALSE;
}

// The console control handler goes with the hooks every platform installs.
void InstallProcessHooksOnce() {
  InstallRestoreHooksOnce(RestoreModes);
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); });
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

class WindowsTerminal : public RawModeTerminal {
 public:
  WindowsTerminal(HANDLE in, HANDLE out) : in_(in), out_(out) {}
  ~WindowsTerminal() override { Restore(); }

  bool SwitchToRaw() override {
    DWORD in_mode = 0, out_mode = 0;
    if (!::GetConsoleMode(in_, &in_mode) || !::GetConsoleMode(out_, &out_mode)) return false;
    InstallProcessHooksOnce();
    // No line buffering, no echo, and Ctrl-C as a key (0x03) rather than a
    // signal; window size changes are reported as events.
    DWORD raw_in = in_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                 ENABLE_PROCESSED_INPUT);
    raw_in |= ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_WINDOW_INPUT;
    // The editor writes "\r\n" itself, as on a POSIX terminal without
    // output post-processing.
    const DWORD raw_out = out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                          DISABLE_NEWLINE_AUTO_RETURN;
    g_in = in_;
    g_out = out_;
    g_saved_in_mode = in_mode;
    g_saved_out_mode = out_mode;
    g_raw_active = true;
    if (!::SetConsoleMode(in_, raw_in)) {
      g_raw_active = false;
      return false;
    }
    // Without virtual-terminal processing the escape sequences would show as
    // text; an old console that refuses it keeps working, if plainly drawn.
    if (!::SetConsoleMode(out_, raw_out)) {
      ::SetConsoleMode(out_, out_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    return true;
  }

  void SwitchBack() override { RestoreModes(); }

  ReadStatus Read(std::string& out, int timeout_ms) override {
    const ULONGLONG deadline = timeout_ms < 0 ? 0 : ::GetTickCount64() + timeout_ms;
    for (;;) {
      DWORD wait = INFINITE;
      if (timeout_ms >= 0) {
        const ULONGLONG now = ::GetTickCount64();
        wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
      }
      const DWORD w = ::WaitForSingleObject(in_, wait);
      if (w == WAIT_TIMEOUT) return ReadStatus::kTimeout;
      if (w != WAIT_OBJECT_0) return ReadStatus::kClosed;
      const size_t before = out.size();
      if (!DrainEvents(out)) return ReadStatus::kClosed;
      if (out.size() > before) return ReadStatus::kData;
      // Only key releases, focus or mouse events: keep waiting, unless the
      // window changed size, which the editor must redraw for.
      if (resized_ || input_.TakeResize()) {
        resized_ = true;
        return ReadStatus::kTimeout;
      }
    }
  }

  void Write(std::string_view bytes) override { platform::WriteAll(out_, bytes); }
  void SetExitText(std::string_view text) override {
    std::lock_guard lock(g_exit_mutex);
    g_exit_text.assign(text);
  }

  TerminalSize Size() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return TerminalSize{};
    const int cols = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (cols <= 0) return TerminalSize{};
    return TerminalSize{cols, rows > 0 ? rows : 24};
  }

  bool TakeResize() override {
    const bool seen = input_.TakeResize();
    return std::exchange(resized_, false) || seen;
  }

  void Interrupt() override {
    Restore();
    ::ExitProcess(kInterruptExitCode);
  }

 private:
  // Reads the events waiting now and appends the characters of key presses
  // as UTF-8.
  bool DrainEvents(std::string& out) {
    INPUT_RECORD records[128];
    DWORD n = 0;
    if (!::ReadConsoleInputW(in_, records, 128, &n)) return false;
    input_.Feed(records, n, out);
    return true;
  }

  HANDLE in_;
  HANDLE out_;
  bool resized_ = false;  // a size change seen by Read, not yet taken
  WindowsInputDecoder input_;
};

}  // namespace

std::unique_ptr<Terminal> NewWindowsConsoleTerminal() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsConsole(in) || !IsConsole(out)) return nullptr;
  return std::make_unique<WindowsTerminal>(in, out);
}

}  // namespace vorn::console
