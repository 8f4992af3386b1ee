// backup: a copy of the whole database as one committed state.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// backup [--force] [--compact] FILE: writes the copy, prints what was copied and the
// check of the copy; problems found make the command count as failed.
Outcome BackupDatabase(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
