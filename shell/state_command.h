// state [newest|previous]: names the committed state the commands read, or
// chooses it.
#pragma once

#include <string>
#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

Outcome ChooseStoreState(explorer::State& state, CommandRegistry& registry, std::string_view args);

// What the prompt says of the state read: " [previous: txid N]" while the
// previous state is chosen, else nothing.
std::string StatePromptMarker(explorer::State& state);

// Parses "newest" or "previous".
Result<pagestore::StateChoice> ParseStateName(std::string_view name);

}  // namespace vorn::shell
