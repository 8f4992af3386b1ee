// Backup: a copy of one committed state of the whole database, written
// beside its target, flushed, checked, then given the target's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/status.h"
#include "pagestore/check.h"
#include "pagestore/db.h"

namespace vorn::explorer {

struct BackupOptions {
  bool replace = false;      // an existing target is replaced (never the database itself)
  bool compact = false;      // the state laid out afresh (pagestore::WriteCompacted)
  size_t maxProblems = 100;  // problems of the copy's check listed at most
};

struct BackupResult {
  pagestore::txid txid = 0;  // the state copied
  uint64_t bytes = 0;        // the copy's length
  // The check of the copy, read back from disk. A sound source gives a
  // sound copy; a damaged one is copied as it is and its problems are here.
  pagestore::CheckReport check;
  // The check could not run (the copy does not open): its one problem says why.
  bool checkRan = true;
};

// Copies the state the store's newest meta page names (in one read
// transaction; on a live store, again when the state moved on during the
// copy, at most as often as any live read) into a new owner-only file
// beside `target`, flushes it, checks it, and renames it to `target`. Never
// writes to the database. Errors: the target is the database (by file
// identity), exists (unless replace), or cannot be written; nothing is left
// under the target's name then, and the temporary file is removed.
Result<BackupResult> WriteBackup(pagestore::DB& db, const std::string& target,
                                 const BackupOptions& options);

}  // namespace vorn::explorer
