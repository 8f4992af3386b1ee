// diff OTHER: the differences between the current bucket and the bucket at
// the same path in another database file.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// diff OTHER [--keys-only] [--limit n]
Outcome DiffDatabases(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
