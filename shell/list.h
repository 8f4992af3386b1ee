// list and list-all: the keys of the current bucket with their types and
// values, whole or in a key range, with skip and limit.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// list [--skip N] [--limit N] [--prefix P | --from K [--to K]]
Outcome ListCurrentBucket(explorer::State& state, CommandRegistry& registry, std::string_view args);
// list-all [--prefix P | --from K [--to K]]: every key.
Outcome ListCurrentBucketAll(explorer::State& state, CommandRegistry& registry,
                             std::string_view args);
// The whole bucket's listing as text, from the state's cached entries. Fails
// only when reading the bucket meets damage, and then prints nothing.
Status ListCurrentBucketWithLimits(explorer::State& state, int64_t skip, int64_t limit);

}  // namespace vorn::shell
