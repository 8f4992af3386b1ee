// The terminal the line editor talks to, behind a small interface so that
// each platform (and the tests) supplies its own backend.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/ansi.h"

namespace vorn::console {

struct TerminalSize {
  int cols = 80;
  int rows = 24;
};

enum class ReadStatus {
  kData,     // bytes were appended
  kTimeout,  // nothing came in time, or a signal (a resize) cut the wait short
  kClosed,   // input ended or failed: no more keys will come
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Switches input to raw mode (no echo, no line buffering, no signal
  // keys) for the duration of one read. False when that is impossible.
  virtual bool EnterRaw() = 0;
  // Puts back the settings saved by EnterRaw. Safe to call twice.
  virtual void Restore() = 0;
  // Waits up to timeout_ms (negative: without limit) for input and appends
  // whatever is available to `out`.
  virtual ReadStatus Read(std::string& out, int timeout_ms) = 0;
  // Writes all of `bytes` in one call.
  virtual void Write(std::string_view bytes) = 0;
  virtual TerminalSize Size() = 0;
  // True once after each change of the window size.
  virtual bool TakeResize() = 0;
  // Ctrl-C: put the terminal back, then end the process the way an
  // interrupt does. Returns only where ending is not wanted (tests).
  virtual void Interrupt() = 0;
  // What to write when a signal or a closed console ends the process while
  // a line is edited, before the settings are put back: the line redrawn
  // without its menu, as a normal end leaves it. Empty: nothing.
  virtual void SetExitText(std::string_view) {}
};

// Bracketed paste is on while raw mode is.
using ansi::kPasteOff;
using ansi::kPasteOn;

// What the platform backends share: bracketed paste goes on with raw mode,
// and Restore undoes only what this object did, once.
class RawModeTerminal : public Terminal {
 public:
  bool EnterRaw() final;
  void Restore() final;

 protected:
  // Switches the platform's input to raw mode; on failure nothing is left
  // changed.
  virtual bool SwitchToRaw() = 0;
  // Puts back what SwitchToRaw changed, bracketed paste included.
  virtual void SwitchBack() = 0;

 private:
  bool entered_ = false;
};

// The terminal of the standard streams, for the editor, the built-in pager
// and watch's keys: null unless standard input and output are both one
// (a console on Windows; on POSIX, terminals).
std::unique_ptr<Terminal> NewStdinTerminal();

#ifdef _WIN32
// The Windows backend on the console of the standard handles; null when
// standard input or standard output is no console.
std::unique_ptr<Terminal> NewWindowsConsoleTerminal();
#else
// The POSIX backend on the given descriptors (normally 0 and 1).
std::unique_ptr<Terminal> NewPosixTerminal(int in_fd, int out_fd);
#endif

}  // namespace vorn::console
