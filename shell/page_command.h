// page N [ITEM] [--hex] [--redact]: one page of the file decoded, one of
// its elements whole, or its bytes as a hex dump.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

Outcome PrintPage(explorer::State& state, CommandRegistry& registry, std::string_view args);
// Before the page id: the ids the meta pages name (the meta pages, each
// state's root page and free list); after it, the options.
console::SuggestionList PageSuggester(explorer::State& state, const console::InputDocument& d);

}  // namespace vorn::shell
