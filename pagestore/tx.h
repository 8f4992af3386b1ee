// Tx: a read transaction, a view of the file as of the meta page current at
// its start. Holds the mapping lock shared for its whole life (mapping_), so
// the store cannot unmap or close under it.
//
// Damage: when a page or element reached through this transaction fails a
// bounds or structure check, the operation yields an absent result and the
// first such error is kept on the transaction (err()). View() returns it.
// Error texts name the page: "page 12: element 3 out of bounds", except the
// two fixed ones "invalid page type: %d: %x" and
// "inline bucket non-zero page access(2): %d != 0".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/bucket.h"
#include "pagestore/cursor.h"
#include "pagestore/page.h"
#include "pagestore/stats.h"

namespace vorn::pagestore {

class DB;

class Tx {
 public:
  ~Tx();  // ends the transaction if still open
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  // Ends the transaction; "tx closed" when already ended. Aborts with
  // "assertion failed: managed tx rollback not allowed" inside View.
  Status Rollback();

  // A cursor over the root bucket (counts one cursor).
  pagestore::Cursor Cursor();
  // The top-level bucket of that name, or none (counts one cursor).
  std::optional<pagestore::Bucket> Bucket(ByteView name);
  // The root bucket.
  pagestore::Bucket& Root();
  // The bytes of page id and its overflow slots, checked to lie within the
  // file; absent on damage (recorded as for any page read).
  ByteView PageImage(pgid id);
  // A bucket of this transaction's file given by its header's fields, as
  // kept from an earlier state (the inline page image copied out): its
  // pages are read, with every check, as this transaction reads any page.
  // Meaningful only while those pages still hold what they held then.
  pagestore::Bucket BucketFromHeader(uint64_t root, uint64_t sequence, ByteView inlinePage);

  // First damage error met in this transaction; ok when none.
  const Status& err() const;
  // Hands over the damage error met so far and clears it, for walks that
  // report damage where they meet it and go on elsewhere in the file. The
  // shrink's error is handed over but stays: after it nothing read holds.
  Status TakeErr();
  // Whether a read of this transaction met a page the file no longer holds
  // (it shrank underneath; checked now, one atomic load). What was read
  // since may be zeros: a walk stops and yields err(), the shrink's error,
  // rather than report rows or damage found after it.
  bool Shrank() { return !mappingIntact(); }
  const TxStats& stats() const;
  bool open() const;  // db still set
  // The transaction id of the meta page this transaction reads.
  txid ID() const;
  // The store was opened without a state (Options::WithoutState): the
  // root names no tree.
  bool stateless() const;
  // The file's page size.
  uint64_t pageSize() const { return pageSize_; }

  // Hands write the bytes of a file holding the committed state this
  // transaction reads, in order: its meta page in both meta slots, then
  // every page below its high-water mark as the file holds it (as much of
  // that as the file has). Stops at write's first error; a file that shrank
  // under the copy is the shrink's error. Memory: one copy buffer (1 MiB).
  Status CopyState(const std::function<Status(ByteView)>& write);

  // Copies n bytes of `bytes` (a view this transaction read), from `at` on,
  // into out. Bytes that lie in the file are read through it with
  // positional reads rather than through the mapping: a large copy then
  // costs what reading the file costs, whatever pages the mapping would
  // fault in for it. Anything else (an inline page copied out) is copied
  // from memory. A file cut short under the read is the shrink's error.
  Status CopyOut(ByteView bytes, size_t at, uint8_t* out, size_t n);

  // Whether the meta pages still name this transaction's state as the
  // state chosen (the newest, or the one before it, DB::ChooseState) as
  // when it began: on a live store, everything read before the call was
  // then read from this state. Always true on a locked store.
  bool ReadsNewestState();

 private:
  friend class DB;
  friend class pagestore::Bucket;
  friend class pagestore::Cursor;
  friend class PageAccess;  // the walkers' door (page_access.h)

  Tx() = default;
  // length: the bytes this transaction may read; faults: the mapping's
  // fault count at the start (MappingFaults).
  void init(DB* db, const Meta& meta, std::shared_lock<std::shared_mutex> mapping, uint64_t length,
            uint64_t faults);
  void close();
  void rollback();

  // False once a read of this transaction met a page that the file no
  // longer holds (it shrank underneath); the shrink is then the
  // transaction's error, in place of any damage that the zeros read in
  // its stead may have caused.
  bool mappingIntact();
  // Whether the file is now shorter than when this transaction began; if
  // so, the shrink becomes its error as a fault would make it. For reads
  // that meet no fault: the system refusing to write out a mapped page
  // that went away (EFAULT) instead of faulting.
  bool noteShorterFile();
  // Keeps the first damage error; always yields false so that callers can
  // `return tx->fail(...)`.
  bool fail(Status s);
  // The page with that id, checked to lie within the file; false on damage.
  bool page(pgid id, PageRef* out);
  // Hints that the pages [first, first + count) will be read soon (see
  // PrefetchMapped); the part beyond the file is left out.
  void prefetch(pgid first, uint64_t count);

  DB* db_ = nullptr;
  std::shared_lock<std::shared_mutex> mapping_;  // released first when the transaction ends
  bool managed_ = false;
  Meta meta_;
  pagestore::Bucket root_;
  TxStats stats_;
  Status err_;
  // The mapping as of the start: read without going back to the DB.
  const uint8_t* data_ = nullptr;
  uint64_t fileLen_ = 0;
  uint64_t pageSize_ = 0;
  uint64_t npages_ = 0;  // whole pages within the file's length
  uint64_t faults_ = 0;  // the mapping's fault count at the start
  bool shrunk_ = false;
  bool previous_ = false;  // reads the previous state (DB::ChooseState)
};

}  // namespace vorn::pagestore
