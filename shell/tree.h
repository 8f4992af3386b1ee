// tree [depth]: an outline of the buckets below the current one.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// At most this many nested buckets are shown under one bucket.
inline constexpr size_t kTreeShownPerBucket = 50;

// tree [depth]: depth levels below the current bucket (default 2, 0 or
// below: all); "invalid depth" when the argument is no decimal integer.
Outcome PrintTree(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
