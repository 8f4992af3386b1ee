// watch: the differences each commit of a live store makes below the
// current bucket, as the commits land.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// watch [--count n] [--interval ms]
Outcome WatchCommits(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
