// Salvage of the file the state has open, below a bucket: the keys handed
// over as found, or written as a new, sound database file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/status.h"
#include "explorer/new_db.h"
#include "pagestore/db.h"
#include "pagestore/salvage.h"

namespace vorn::explorer {

// Every key readable below `base`, in one read transaction (see
// pagestore::Salvage), read once: beside a live writer, what a commit
// changes meanwhile is met as damage, not read again.
Result<pagestore::SalvageReport> SalvageKeys(
    pagestore::DB& db, const std::vector<std::string>& base, bool free,
    const std::function<bool(const pagestore::SalvagedKey&)>& sink);

struct SalvageDbResult {
  pagestore::SalvageReport report;
  NewDbResult written;
};

// What salvage finds below `base`, written to a new file at target: every
// key at its bucket path (orphans placed or under lost+found), bucket
// sequences kept where a header was read. Of two records of one key the
// newest source's is kept. Keys in the store's order are written as they
// come; once one is not (an orphan), the salvage runs again and every key
// is held in memory and sorted.
Result<SalvageDbResult> SalvageToNewDb(pagestore::DB& db, const std::vector<std::string>& base,
                                       bool free, const std::string& target, bool replace);

}  // namespace vorn::explorer
