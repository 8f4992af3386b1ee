// The settings of one run that commands read and change: the layout of
// their results, the pager, and whether standard input holds the commands
// still to come.
#pragma once

#include "console/pager.h"
#include "shell/output_format.h"

namespace vorn::shell {

struct Session {
  // The layout of every command's result, set by the format command.
  OutputFormat format = OutputFormat::Text;
  // Whether a command's output is paged, set by the pager command.
  console::PagerMode pager = console::PagerMode::kOff;
  // Standard input holds the commands still to run (commands piped in, or
  // -f -): a command that waits must not read it.
  bool stdinReadsCommands = false;
  // A person types at a terminal: a line that names nothing is followed by
  // a hint naming the nearest command.
  bool hints = false;
};

}  // namespace vorn::shell
