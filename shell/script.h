// Runs that scripts drive: commands given on the command line (-c), script
// files (-f), and the gathering of their commands' outcomes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/line_reader.h"
#include "explorer/state.h"
#include "shell/action.h"

namespace vorn::shell {

// One place a run's commands come from, in command-line order.
struct ScriptSource {
  enum class Kind {
    kCommands,  // one -c text: commands separated by ';'
    kFile,      // one -f path; "-" is standard input
  };
  Kind kind = Kind::kCommands;
  std::string text;
};

// How lines are read and what ends the run early.
struct LoopOptions {
  // The first line that fails ends the loop.
  bool bail = false;
  // Blank lines and lines whose first non-blank character is '#' are
  // skipped, not run (script files; plain standard input runs them).
  bool skipComments = false;
  // Written before "Error: " for the line numbered n (from 1): a script
  // file's "FILE:N: ". Empty: nothing.
  std::string originFile;
};

// Reads and runs lines until quit, the end of input, or (bail) the first
// failure, gathering the outcomes of the lines run.
RunTally RunLines(explorer::State& state, CommandRegistry& registry, console::LineReader& reader,
                  const LoopOptions& options);

// The commands of one -c text: split at each ';' that stands outside double
// quotes, each piece trimmed; empty pieces are dropped.
std::vector<std::string> SplitCommands(std::string_view text);

// Runs the sources in order, each command with its origin on error lines
// (the command's text, or FILE:LINE). Stops at quit and, with bail, at the
// first failure, gathering the outcomes; a script file that cannot be
// opened is a failure.
RunTally RunScripts(explorer::State& state, CommandRegistry& registry,
                    const std::vector<ScriptSource>& sources, bool bail);

}  // namespace vorn::shell
