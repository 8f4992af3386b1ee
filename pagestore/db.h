// DB: an open page-store file, read side.
//
// Open() opens (or creates) the file, takes the file lock, finds the page
// size, maps the file and validates the meta pages. Everything is then read
// from the mapping inside read transactions (tx.h).
//
// A read-only store opens the file for reading only and never writes to a
// file that holds data; only an empty file is opened a second time, for
// writing, to lay out a fresh database in it (if that open fails, so does
// Open). The file lock is a whole-file lock (flock on POSIX), shared for a
// read-only store and exclusive otherwise, polled every 50 ms until the
// timeout.
//
// Damaged files: Open refuses a page size in meta page 0 that is not a
// power of two from 512 bytes to 1 MiB ("invalid page size: N"). Damage
// met later, inside a transaction, is reported as described in tx.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/status.h"
#include "pagestore/stats.h"

namespace vorn::pagestore {

using pgid = uint64_t;
using txid = uint64_t;

class Tx;
class File;  // platform file handle, platform.h

struct Options {
  int64_t Timeout = 0;  // lock wait in ns; 0 = forever
  bool NoGrowSync = false;
  bool NoFreelistSync = false;
  std::string FreelistType;
  bool ReadOnly = false;
  int MmapFlags = 0;
  int64_t InitialMmapSize = 0;
  int PageSize = 0;  // 0 = the OS memory page size
  bool NoSync = false;
  // Replacement for the platform's file open; none = the platform's.
  std::function<Result<std::unique_ptr<File>>(const std::string& path, bool read_only,
                                              uint32_t mode)>
      OpenFile;
  bool Mlock = false;
};

class DB {
 public:
  // mode: permission bits for a file that has to be created.
  static Result<std::unique_ptr<DB>> Open(const std::string& path, uint32_t mode,
                                          const Options& options);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Waits for open read transactions to end, unmaps, closes. Safe twice.
  // The destructor closes too: end every transaction before either, or
  // they wait for ever.
  Status Close();

  // A read transaction. writable=true on a read-only store yields
  // ErrDatabaseReadOnly (this store has no write side). A closed store
  // yields ErrDatabaseNotOpen; when neither meta page validates any more
  // the transaction is refused with "rulk.DB.meta(): invalid meta pages".
  Result<std::unique_ptr<Tx>> Begin(bool writable);

  // Runs fn in a read transaction that is always ended when View returns,
  // also when fn throws. Yields fn's error; else the first damage error the
  // transaction met (see Tx::err()); else the store's error when no
  // transaction could begin.
  Status View(const std::function<Status(Tx&)>& fn);

  // A copy of the statistics, taken under the statistics lock.
  pagestore::Stats Stats() const;

  int pageSize() const;
  const std::string& path() const;
  // ... implementation details are private (db.cc)

 private:
  DB();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend class Tx;
  friend class Bucket;
  friend class Cursor;
};

// Mapping length for a file size (powers of two from 32 KiB to 1 GiB, then
// whole GiB rounded to the page size). Errors with "mmap too large".
Result<int64_t> mmapSize(int64_t size, int page_size);

}  // namespace vorn::pagestore
