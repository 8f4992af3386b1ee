// space: where the bytes of the file go, the buckets below here ranked by
// the bytes of their own pages, the free list, and what backup --compact
// would write.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "explorer/space.h"
#include "explorer/state.h"
#include "shell/action.h"
#include "shell/outcome.h"

namespace vorn::shell {

// Buckets shown unless --limit or --all says otherwise.
inline constexpr size_t kSpaceShownBuckets = 20;

// space [--limit N] [--all]: one record, laid out as text of at most 80
// columns (but for bucket paths longer than that) or in a machine format.
Outcome PrintSpace(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
