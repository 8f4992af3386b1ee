// meta: both meta pages side by side, one row per slot.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

Outcome PrintMetaPages(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
