// Waiting between polls of a long-running command (watch) while keeping an
// eye on standard input: on a terminal any key ends the wait (Ctrl-C ends
// the process, as everywhere), on a pipe the end of the input does.
#pragma once

#include <memory>

namespace vorn::console {

enum class WaitResult {
  kTimeout,  // the time passed
  kKey,      // a key was pressed on the terminal
  kEnded,    // standard input ended
};

class StdinWaiter {
 public:
  virtual ~StdinWaiter() = default;
  // Waits up to ms milliseconds.
  virtual WaitResult Wait(int ms) = 0;
};

// A terminal's keys are read in raw mode while a wait lasts.
// readPipe: standard input that is no terminal may be read (and what comes
// is thrown away) to see it end; otherwise it is left alone, for it holds
// the commands still to run.
std::unique_ptr<StdinWaiter> NewStdinWaiter(bool readPipe);

}  // namespace vorn::console
