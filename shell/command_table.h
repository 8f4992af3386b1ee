// The one table of the shell's commands: each row holds the command record,
// its handler, what its argument completes and the detail `help CMD`
// prints. The registry, help, completion and the fuzz driver all read it,
// so a new command is one row here (and its handler).
#pragma once

#include <string_view>
#include <vector>

#include "shell/action.h"

namespace vorn::shell {

using HandlerFunction = Outcome (*)(explorer::State& state, CommandRegistry& registry,
                                    std::string_view args);

struct OptionHelp {
  std::string_view name;     // as typed, with its value: "--limit N"
  std::string_view meaning;  // one line
};

struct CommandHelp {
  std::string_view syntax;  // "list [--skip N] ..."
  std::vector<OptionHelp> options;
  std::string_view example;  // one line that runs as shown
};

struct CommandRow {
  const Command* record = nullptr;
  HandlerFunction handler = nullptr;
  ArgumentCompletion completes = ArgumentCompletion::kNone;
  CommandHelp help;
  // The example writes a file: runs that must not (the fuzz target) call
  // the command without it.
  bool exampleWritesFile = false;
  // Runs without an open database (a run given commands and no path).
  bool needsNoDatabase = false;
  // Runs on a file opened without a state (--salvage).
  bool runsWithoutState = false;
};

// Every command, in the order it is registered.
const std::vector<CommandRow>& CommandTable();

// The row of the command whose main text or alias is text; null when none.
const CommandRow* FindCommandRow(std::string_view text);

// The name of the value the row lists after option ("FMT" for "--format
// FMT"); empty when option takes none.
std::string_view OptionValue(const CommandRow& row, std::string_view option);

// The registry of every row of the table, each command offered.
CommandRegistry RegistryOf(const std::vector<CommandRow>& table);
// The same for a run without a database: the commands that need one say so.
CommandRegistry RegistryWithoutDatabase(const std::vector<CommandRow>& table);
// Whether a command line runs with no database open (load, help, quit).
bool RunsWithoutDatabase(std::string_view line);
// The same for a file opened without a state: the commands that need one
// say why they cannot run.
CommandRegistry RegistryWithoutState(const std::vector<CommandRow>& table);

// What a command's argument offers from its row, for the line typed so far:
// right after a flag that takes a number, "<n>" (or "<ms>"); otherwise each
// flag that appears nowhere on the line yet, described by its help line
// ("--limit N at most N rows"), and the words to choose from (pager's on,
// off and auto) until one is typed. Row order is kept.
console::SuggestionList OptionSuggestions(const CommandRow& row, std::string_view text);

// A Suggester for every command whose argument completes from its row: the
// row of the line's first word.
console::SuggestionList RowOptionSuggester(explorer::State& state, const console::InputDocument& d);

// After "help ": the main texts of the table's commands, ascending, with
// their descriptions; nothing once a command name and a space are typed.
console::SuggestionList HelpSuggester(explorer::State& state, const console::InputDocument& d);

// help CMD: the command's syntax, description, aliases, options and example
// on standard output.
void PrintCommandHelp(const CommandRow& row);

}  // namespace vorn::shell
