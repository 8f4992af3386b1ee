// The command registry: every command text and alias mapped to its command
// record and to the action (handler and suggestion) that runs for it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "console/line_reader.h"
#include "console/pager.h"
#include "explorer/state.h"
#include "shell/outcome.h"
#include "shell/session.h"

namespace vorn::shell {

class CommandRegistry;

// Every command handler: the state, the registry, and the argument text
// (empty, or the rest of the line from the space after the command name,
// that space included). Handlers trim the argument themselves, and return
// what happened: the loop writes an error and decides statuses from it.
using ActionHandler = std::function<Outcome(explorer::State& state, CommandRegistry& registry,
                                            std::string_view args)>;

// Completes a command's argument from the state and the edited line.
using Suggester = console::SuggestionList (*)(explorer::State& state,
                                              const console::InputDocument& d);

// What a command's argument completes.
enum class ArgumentCompletion {
  kNone,         // nothing
  kOwn,          // what the record's suggester offers
  kKeyNames,     // the current bucket's keys; the whole argument, spaces and all, is one word
  kBucketNames,  // as kKeyNames, the nested buckets alone
  kFileNames,    // file names (shell/file_names.h); options and their values as kOwn
};

// A static command record.
struct Command {
  std::string Text;
  std::vector<std::string> Aliases;
  std::string Description;
  Suggester suggester = nullptr;  // absent for commands without arguments to complete

  // The text equals Text or one alias (exact, case-sensitive).
  bool Matches(std::string_view text) const;
  // The suggester's result, or nothing when the command has none.
  console::SuggestionList Suggest(explorer::State& state, const console::InputDocument& d) const;
};

// One registered text (main text or alias) with what runs for it.
struct Action {
  std::string Text;
  std::string Description;
  ActionHandler Do;
  bool IsSuggested = false;  // offered by completion and listed by help
  ArgumentCompletion Completes = ArgumentCompletion::kNone;
};

// An action that is not offered; without a handler it fails with
// "nothing to do".
Action NewAction(std::string text, std::string desc, ActionHandler handler);

class CommandRegistry {
 public:
  std::map<std::string, Command, std::less<>> CommandTextToCommand;
  std::map<std::string, Action, std::less<>> CommandTextToAction;
  std::vector<std::string> CommandTexts;  // ascending by byte value
  // The run's settings, which handlers read and change.
  Session session;

  // Registers the command as offered; its argument completes through its
  // suggester, when it has one.
  void Add(const Command& cmd, ActionHandler handler);
  // Registers the command as offered, its argument completing as given.
  void Add(const Command& cmd, ActionHandler handler, ArgumentCompletion completes);
  // Registers the command, its aliases (never offered) and their actions.
  void add(const Command& cmd, ActionHandler handler, bool isSuggested);
};

CommandRegistry NewCommandRegistry();

}  // namespace vorn::shell
