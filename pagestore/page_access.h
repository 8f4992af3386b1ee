// PageAccess: the one door through which the store's walkers (the tree
// walk, the bucket statistics, the integrity check, and any walk to come)
// reach what a transaction and a bucket keep to themselves: the checked
// page accessor, the transaction's first-error slot, the file's extent and
// a nested bucket's opening. Tx and Bucket name this one friend instead of
// every walker.
#pragma once

#include <cstdint>
#include <optional>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/bucket.h"
#include "pagestore/page.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

class PageAccess {
 public:
  // Keeps the first damage error on the transaction; always false, so that
  // callers can `return PageAccess::Fail(...)`.
  static bool Fail(Tx& tx, Status s) { return tx.fail(std::move(s)); }
  // The page with that id, checked to lie within the file; false on damage.
  static bool Page(Tx& tx, pgid id, PageRef* out) { return tx.page(id, out); }

  // The mapping as the transaction began: its start, the bytes it may read,
  // the page size and the whole pages within that length.
  static const uint8_t* Data(const Tx& tx) { return tx.data_; }
  static uint64_t FileLength(const Tx& tx) { return tx.fileLen_; }
  static bool NoteShorterFile(Tx& tx) { return tx.noteShorterFile(); }
  static uint64_t PageSize(const Tx& tx) { return tx.pageSize_; }
  static uint64_t PageCount(const Tx& tx) { return tx.npages_; }
  // The meta record the transaction reads: its state's root, free list and
  // high-water mark.
  static const Meta& MetaOf(const Tx& tx) { return tx.meta_; }
  // Whether the transaction reads the previous state (DB::ChooseState).
  static bool ReadsPrevious(const Tx& tx) { return tx.previous_; }

  // The bucket's page with that id: its inline page image, or the checked
  // page of the file.
  static bool PageNode(const Bucket& b, uint64_t id, PageRef* out) { return b.pageNode(id, out); }
  // The nested bucket whose header is `value`, stored on page `holder`.
  static std::optional<Bucket> OpenBucket(const Bucket& b, ByteView value, uint64_t holder) {
    return b.openBucket(value, holder);
  }
};

}  // namespace vorn::pagestore
