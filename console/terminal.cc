#include "console/terminal.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include "console/platform.h"

namespace vorn::console {

bool RawModeTerminal::EnterRaw() {
  if (!SwitchToRaw()) return false;
  Write(kPasteOn);
  entered_ = true;
  return true;
}

std::unique_ptr<Terminal> NewStdinTerminal() {
#ifdef _WIN32
  // A Cygwin or MSYS terminal gives pipes, not a console: no terminal.
  return NewWindowsConsoleTerminal();
#else
  if (!platform::StdinIsTerminal() || !platform::StdoutIsConsole()) return nullptr;
  return NewPosixTerminal(STDIN_FILENO, STDOUT_FILENO);
#endif
}

void RawModeTerminal::Restore() {
  if (!entered_) return;
  entered_ = false;
  SwitchBack();
}

}  // namespace vorn::console
