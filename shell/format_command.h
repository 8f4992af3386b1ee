// format [text|json|jsonl|csv|tsv]: the layout of every command's result.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// Without a name, writes the one in force; with a valid name, sets it and
// writes nothing.
Outcome SetFormat(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
