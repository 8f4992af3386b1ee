// pager: whether a command's output is paged (off, on, auto).
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// pager [on|off|auto]: without a name, writes the mode in force; with a
// valid name, sets it and writes nothing.
Outcome SetPager(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
