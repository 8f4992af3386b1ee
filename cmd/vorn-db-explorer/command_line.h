// The program's command line: options, the database path, and the exit
// status each way a run can end.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "console/color.h"
#include "shell/root.h"

namespace vorn::cmd {

// Exit statuses, one table for every way the program ends.
inline constexpr int kExitSucceeded = 0;      // every command succeeded
inline constexpr int kExitCommandFailed = 1;  // -c/-f runs and --bail: a command failed
inline constexpr int kExitDifferences = 1;    // -c/-f runs and --bail: diff found differences
inline constexpr int kExitUsage = 2;          // the command line was refused
inline constexpr int kExitNotOpened = -1;     // no path, or the file could not be opened

struct CommandLine {
  enum class Answer {
    kRun,      // open the database and run the invocation
    kUsage,    // help as the path: the usage text on its two streams
    kHelp,     // -h, --help: the usage text whole on standard output
    kVersion,  // version, -V, --version
  };
  Answer answer = Answer::kRun;
  // kRun: the path may be empty, which Run refuses with its usual error.
  shell::Invocation invocation;
  console::ColorChoice color = console::ColorChoice::Auto;
  // -q: log lines other than errors are left out.
  bool quiet = false;
};

// Parses the arguments after the program's name. Options may stand before
// or after the path; "--" ends them. An error (InvalidArgument) is a usage
// error whose message names the offending argument.
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// What the environment adds where the command line said nothing:
// VORN_HISTORY names the history file unless --history did. getenv is
// passed in so that tests give their own.
void ApplyEnvironment(CommandLine& line, const char* (*getenv)(const char*));

// The exit status of a finished run.
int ExitStatusOf(const Result<shell::RunOutcome>& outcome);

}  // namespace vorn::cmd
