/*
 * Ties bracketed paste to raw mode and makes Restore act once per successful EnterRaw.
 */
#include "console/terminal.h"

namespace vorn::console {

bool RawModeTerminal::EnterRaw() {
  if (!SwitchToRaw()) return false;
  Write(kPasteOn);
  entered_ = true;
  return true;
}

void RawModeTerminal::Restore() {
  if (!entered_) return;
  entered_ = false;
  SwitchBack();
}

}  // namespace vorn::console
