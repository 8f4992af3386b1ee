// page N [ITEM] [--hex] [--redact]: one page of the file decoded, one of
// its elements whole, or its bytes as a hex dump.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

Outcome PrintPage(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
