// diff OTHER: the differences between the current bucket and the bucket at
// the same path in another database file; watch: the differences each
// commit of a live store makes below the current bucket.
#pragma once

#include <string_view>

#include "console/line_reader.h"
#include "shell/action.h"

namespace vorn::shell {

// diff OTHER [--keys-only] [--limit n]
Outcome DiffDatabases(explorer::State& state, CommandRegistry& registry, std::string_view args);
// watch [--count n] [--interval ms]
Outcome WatchCommits(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
