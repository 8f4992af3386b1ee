// DB: an open page-store file. The file itself is only ever read; what the
// store writes goes to new files it is asked for (a backup's copy, laid out
// as it is or afresh) and to an empty file it is asked to initialise.
//
// Open() opens the file for reading, takes the shared file lock, finds the
// page size, maps the file and validates the meta pages. Everything is then
// read from the mapping inside read transactions (tx.h).
//
// The store never writes to a file that holds data and never creates a
// file. The one write it can make is asked for by the caller
// (Options::InitialiseEmptyFile): an existing, empty file is laid out as a
// fresh database through a second handle opened for writing just for that
// (if that open fails, so does Open). The file lock is a whole-file lock
// (flock on POSIX), shared, polled every 50 ms until the timeout; a writer
// holding it exclusively keeps the store out.
//
// The store never prints: every failure is returned as a Status.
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
#include "pagestore/meta_slots.h"
#include "pagestore/stats.h"

namespace vorn::pagestore {

using pgid = uint64_t;
using txid = uint64_t;

class Tx;
class File;

// Which committed state a store's transactions read: the newest, named by
// the meta page the store picks, or the one before it, named by the other
// meta page (a writer never reuses its pages while it is still named).
enum class StateChoice { Newest, Previous };  // platform file handle, platform.h

struct Options {
  int64_t Timeout = 0;  // lock wait in ns; 0 = forever
  // Called once when the lock is still held by another process after
  // StillWaitingAfter ns of waiting (none: not called).
  std::function<void()> StillWaiting;
  int64_t StillWaitingAfter = 1'000'000'000;
  int64_t InitialMmapSize = 0;
  // Page size of a fresh database, and where meta page 1 is looked for when
  // meta page 0 is damaged; 0 = the OS memory page size.
  int PageSize = 0;
  // Lay out an existing, empty file as a fresh database. Off: an empty file
  // is refused like any other file too short to hold one.
  bool InitialiseEmptyFile = false;
  // Read a file whose writer holds the lock and keeps committing: no lock
  // is taken, an empty file is refused whatever InitialiseEmptyFile says,
  // and every transaction checks when it ends that it read one committed
  // state (see View).
  bool Live = false;
  // Open a file whose meta pages are both unusable, without a state: the
  // page size is a meta page's field when one is plausible, else the size
  // at which the most page headers name their own page. Transactions then
  // read no tree (stateless()); only walks over the pages make sense.
  bool WithoutState = false;
  // Replacement for the platform's file open; none = the platform's.
  std::function<Result<std::unique_ptr<File>>(const std::string& path, bool read_only)> OpenFile;
};

class DB {
 public:
  static Result<std::unique_ptr<DB>> Open(const std::string& path, const Options& options);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Waits for open read transactions to end, unmaps, closes. Safe twice.
  // The destructor closes too: end every transaction before either, or
  // they wait for ever.
  Status Close();

  // A read transaction. A closed store yields ErrDatabaseNotOpen; when
  // neither meta page validates any more the transaction is refused with
  // "rulk.DB.meta(): invalid meta pages".
  Result<std::unique_ptr<Tx>> Begin();

  // Runs fn in a read transaction that is always ended when View returns,
  // also when fn throws. Yields fn's error; else the first damage error the
  // transaction met (see Tx::err()); else the store's error when no
  // transaction could begin.
  //
  // Live store: a writer commits meta page N+1 only after writing its pages
  // into pages that state N cannot reach, and reuses N's pages no earlier
  // than in N+2. So when the newest valid meta page after fn is still the
  // one the transaction began on, fn read exactly that state. When it moved
  // on, fn's result (an error included) is thrown away and fn runs again on
  // the new state, at most liveTries times in all; then View yields
  // ErrChangedDuringEveryRead. fn must therefore start from scratch each
  // time it is called and keep its effects until View returns.
  Status View(const std::function<Status(Tx&)>& fn);

  // Live store: the transaction id of the state chosen (ChooseState) as the
  // meta pages name it now, read without a transaction (nothing counted).
  // The default store: the id its transactions read.
  Result<txid> NewestTxid() const;

  // From now on transactions read that state. Previous is refused, and the
  // choice left as it was, when the other meta page is unusable (its magic,
  // version or checksum) or carries the newest state's txid. On a live
  // store "previous" is the state before whichever is newest when a
  // transaction begins: a commit that lands while it reads makes View read
  // again, as for the newest state.
  Status ChooseState(StateChoice which);
  StateChoice chosenState() const;
  // Both meta pages as they are now, read without a transaction (so also
  // when the state chosen can no longer be read).
  Result<MetaSlots> ReadMetaSlots() const;
  bool live() const;
  // Opened WithoutState: no meta page names a state.
  bool stateless() const;

  // A copy of the statistics, taken under the statistics lock.
  pagestore::Stats Stats() const;

  int pageSize() const;
  const std::string& path() const;
  // Whether the file at path is this store's own file (the same file on
  // disk, whatever name or link reaches it); false when nothing is there.
  Result<bool> IsOwnFile(const std::string& path) const;
  // ... implementation details are private (db.cc)

 private:
  DB();
  Status ViewIn(const std::function<Status(Tx&)>& fn, bool* stable);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend class Tx;
};

// How many times a live View reads before giving up on a changing file.
inline constexpr int liveTries = 5;

// Mapping length for a file size (powers of two from 32 KiB to 1 GiB, then
// whole GiB rounded to the page size). Errors with "mmap too large".
Result<int64_t> mmapSize(int64_t size, int page_size);

}  // namespace vorn::pagestore
