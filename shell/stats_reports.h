// The statistics reports of stats-db and stats-bucket.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// The database-wide statistics as the store holds them now; starts no
// transaction of its own.
Outcome PrintDbStats(explorer::State& state, CommandRegistry& registry, std::string_view args);
// The statistics of the current bucket, read in one transaction. Fails only
// on damage met in the file, and then prints nothing.
Outcome PrintBucketStats(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
