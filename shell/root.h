// Program start and the prompt loop.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/action.h"
#include "shell/script.h"
#include "explorer/state.h"
#include "console/line_reader.h"

namespace vorn::shell {

// The command line's option for live mode.
inline constexpr std::string_view kLiveOption = "--live";

// What the command line asked of a run on a database file.
struct Invocation {
  std::string path;
  explorer::OpenOptions open;
  // Run these in order and end; none: read standard input (the prompt loop
  // on a terminal).
  std::vector<ScriptSource> scripts;
  // The first command that fails ends the run.
  bool bail = false;
  // Run as "format NAME" before the first command; empty: not run.
  std::string format;
  // The line editor's history file (empty: none). Used only when lines are
  // read from a terminal.
  std::string historyFile;
  // Whether commands' output is paged (the pager command changes it).
  console::PagerMode pager = console::PagerMode::kOff;
  // The committed state every command reads until the state command
  // changes it; a previous state that cannot be read refuses the run.
  pagestore::StateChoice state = pagestore::StateChoice::Newest;
};

// How a run that opened its database ended.
enum class RunOutcome {
  kSucceeded,         // every command succeeded, or failures were not counted
  kCommandFailed,     // -c/-f runs and --bail: a command failed
  kDifferencesFound,  // -c/-f runs and --bail: none failed, diff found differences
};

// Opens the database and runs the invocation's commands. An error is the
// open's (reported by ReportRunError, status -1). Reading standard input
// without --bail the outcome is always kSucceeded, as the plain loop ends.
Result<RunOutcome> RunInvocation(const Invocation& invocation);
// Runs the invocation's scripts with no database open (it has no path):
// load and help run, every other command says it needs a database.
Result<RunOutcome> RunWithoutDatabase(const Invocation& invocation);
// What the gathered outcomes of a script's commands make of the run: a
// failure wins over differences found.
RunOutcome OutcomeOfRun(const RunTally& tally);

// What the caller writes for an error Run returned: the error's log line,
// then, when the lock could not be had in time, a line pointing to the live
// mode, then the usage text.
void ReportRunError(const Status& error);
// What the caller writes for a command line it refused: the error's log
// line naming the argument, then one line pointing to --help.
void ReportUsageError(const Status& error);

// The explorer state on the database at path, reporting values the codec
// cannot decode as structured log lines.
Result<std::unique_ptr<explorer::State>> OpenState(
    const std::string& path, explorer::OpenMode mode = explorer::OpenMode::Locked);
Result<std::unique_ptr<explorer::State>> OpenState(const std::string& path,
                                                   const explorer::OpenOptions& options);

// Every command of the command table, each with its handler, all offered.
CommandRegistry NewShellRegistry();

// The prompt for a bucket path, without the space the loop appends; a live
// store's carries the marker " [live]" before the ">", and the state marker
// (" [previous: txid N]") follows it.
std::string PathPrompt(const std::vector<std::string>& path, bool live = false,
                       std::string_view marker = {});

// The error of a run without a database path.
Status NoPathError(explorer::OpenMode mode);

// The quit handler: its outcome ends the loop after this line (and the
// program with status 0).
Outcome Quit(explorer::State& state, CommandRegistry& registry, std::string_view args);

// One typed line: trim, split at the first space, run the command, or else
// enter the bucket the whole line names (enclosing double quotes removed).
// An error is written as its log line and returned in the outcome.
Outcome ExecuteLine(explorer::State& state, CommandRegistry& registry, std::string_view line);

// Hints for a person at the terminal, never written to a pipe: the line
// before the first prompt, and what follows a line that names no command
// or bucket (the nearest command, or the start line when none is near).
inline constexpr std::string_view kCommandsHint = "help lists the commands";
inline constexpr std::string_view kStartHint = "help lists the commands, quit leaves";
std::string HintForUnknown(const CommandRegistry& registry, std::string_view name);

// On a terminal's standard error, the one line said while the lock is
// still waited for.
void SayStillWaitingForLock();

}  // namespace vorn::shell
