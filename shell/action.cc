#include "shell/action.h"

#include <algorithm>
#include <utility>

namespace vorn::shell {

bool Command::Matches(std::string_view text) const {
  if (text == Text) return true;
  return std::find(Aliases.begin(), Aliases.end(), text) != Aliases.end();
}

console::SuggestionList Command::Suggest(explorer::State& state,
                                         const console::InputDocument& d) const {
  if (suggester == nullptr) return {};
  return suggester(state, d);
}

Action NewAction(std::string text, std::string desc, ActionHandler handler) {
  Action action;
  action.Text = std::move(text);
  action.Description = std::move(desc);
  if (handler) {
    action.Do = std::move(handler);
  } else {
    action.Do = [](explorer::State&, CommandRegistry&, std::string_view) -> Outcome {
      return Status::InvalidArgument("nothing to do");
    };
  }
  return action;
}

void CommandRegistry::Add(const Command& cmd, ActionHandler handler) {
  add(cmd, std::move(handler), true);
}

void CommandRegistry::Add(const Command& cmd, ActionHandler handler, ArgumentCompletion completes) {
  add(cmd, std::move(handler), true);
  CommandTextToAction.at(cmd.Text).Completes = completes;
  for (const std::string& alias : cmd.Aliases) CommandTextToAction.at(alias).Completes = completes;
}

void CommandRegistry::add(const Command& cmd, ActionHandler handler, bool isSuggested) {
  CommandTextToCommand.insert_or_assign(cmd.Text, cmd);
  const ArgumentCompletion completes =
      cmd.suggester != nullptr ? ArgumentCompletion::kOwn : ArgumentCompletion::kNone;
  Action main = NewAction(cmd.Text, cmd.Description, handler);
  main.IsSuggested = isSuggested;
  main.Completes = completes;
  CommandTextToAction.insert_or_assign(cmd.Text, std::move(main));
  CommandTexts.push_back(cmd.Text);
  for (const std::string& alias : cmd.Aliases) {
    CommandTextToCommand.insert_or_assign(alias, cmd);
    Action action = NewAction(alias, cmd.Description, handler);
    action.Completes = completes;
    CommandTextToAction.insert_or_assign(alias, std::move(action));
    CommandTexts.push_back(alias);
  }
  std::sort(CommandTexts.begin(), CommandTexts.end());
}

CommandRegistry NewCommandRegistry() { return CommandRegistry(); }

}  // namespace vorn::shell
