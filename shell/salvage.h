// salvage: everything readable below the current bucket of a damaged file,
// each key with where it was found, as records or as a new database file.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// salvage [FILE] [--format json|jsonl|csv|tsv] [--db NEWFILE] [--free]
// [--force]: export's records plus source, page and txid, then a summary;
// with --db, a new sound database file instead. The command fails (status
// 1) when a page could not be read.
Outcome SalvageSubtree(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
