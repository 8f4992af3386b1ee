// Program start and the prompt loop.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/action.h"
#include "console/line_reader.h"

namespace vorn::shell {

// Answers help and version, or opens the database and runs the prompt loop
// until quit or the end of piped input. Returns an error for an empty
// argument and for a database that cannot be opened: the caller logs it,
// prints the usage text and ends the process with status -1.
Status Run(std::string_view commandName, const std::string& arg);

// The explorer state on the database at path, reporting values the codec
// cannot decode as structured log lines.
Result<std::unique_ptr<explorer::State>> OpenState(const std::string& path);

// The thirteen commands, each with its handler, all offered.
CommandRegistry NewShellRegistry();

// The prompt for a bucket path, without the space the loop appends.
std::string PathPrompt(const std::vector<std::string>& path);

// The quit handler: the loop ends after this line (and the program with
// status 0).
Status Quit(explorer::State& state, CommandRegistry& registry, std::string_view args);

// One typed line: trim, split at the first space, run the command, or else
// enter the bucket the whole line names (enclosing double quotes removed).
void ExecuteLine(explorer::State& state, CommandRegistry& registry, std::string_view line);

// Prompts and executes lines until quit or the end of input.
void RunLoop(explorer::State& state, CommandRegistry& registry, console::LineReader& reader);

}  // namespace vorn::shell
