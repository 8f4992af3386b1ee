// export: everything below the current bucket, every value whole and typed,
// to a file or to standard output.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// export [FILE] [--format json|jsonl|csv|tsv] [--force]: one read of the
// subtree, in the store's key order. JSON nests each bucket's entries in
// its own entry; the other formats give one record per key with its full
// bucket path. A FILE is written beside itself under a temporary name,
// owner-only, and renamed into place when whole.
Outcome ExportSubtree(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
