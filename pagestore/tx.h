// Tx: a read transaction, a view of the file as of the meta page current at
// its start. Holds the mapping lock shared for its whole life.
//
// Damage: when a page or element reached through this transaction fails a
// bounds or structure check, the operation yields an absent result and the
// first such error is kept on the transaction (err()). View() returns it.
#pragma once

#include <memory>
#include <optional>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/bucket.h"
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

  // First damage error met in this transaction; ok when none.
  const Status& err() const;
  const TxStats& stats() const;
  bool open() const;  // db still set
  // ... private details in tx.cc
};

}  // namespace vorn::pagestore
