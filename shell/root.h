// Program start and the prompt loop.
#pragma once

#include <string>
#include <string_view>

#include "shell/action.h"
#include "console/line_reader.h"

namespace vorn::shell {

// Answers help and version, or opens the database and runs the prompt loop.
// Returns an error only for an empty argument. An open failure ends the
// process with status -1 after the log line and the usage text; the end of
// piped input returns no error.
Status Run(std::string_view commandName, const std::string& arg);

// The thirteen commands, each with its handler, all offered.
CommandRegistry NewShellRegistry();

// The prompt for the state's path, without the space the loop appends.
std::string PathPrompt(const explorer::State& state);

// The quit handler: ends the process at once with status 0.
Status Quit(explorer::State& state, CommandRegistry& registry, std::string_view args);

// One typed line: trim, split at the first space, run the command, or else
// enter the bucket the whole line names (enclosing double quotes removed).
void ExecuteLine(explorer::State& state, CommandRegistry& registry, std::string_view line);

// Prompts and executes lines until the reader reports the end of input.
void RunLoop(explorer::State& state, CommandRegistry& registry, console::LineReader& reader);

}  // namespace vorn::shell
