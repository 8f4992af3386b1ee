// load: a new database file from records in the layout export and salvage
// write.
#pragma once

#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// load RECORDS NEWFILE [--format json|jsonl|csv|tsv] [--force]: every
// bucket and key of the records, written through the tree writer, checked,
// and published under NEWFILE; the format found from the content unless
// given. Needs no open database.
Outcome LoadRecords(explorer::State& state, CommandRegistry& registry, std::string_view args);

}  // namespace vorn::shell
