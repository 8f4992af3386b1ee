// pages [--kind K] [--from ID] [--limit N] [--problems]: one row per page
// of the file, from the map of the state chosen.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

Outcome ListPages(explorer::State& state, CommandRegistry& registry, std::string_view args);
// The options not yet on the line, and the kinds after --kind.
console::SuggestionList PagesSuggester(explorer::State& state, const console::InputDocument& d);

}  // namespace vorn::shell
