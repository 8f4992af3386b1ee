// Bucket: a handle on a bucket inside one read transaction. Small and
// copyable; valid while its transaction is open.
//
// Damage: a lookup that meets a damaged page yields none/absent and records
// the error on the transaction (Tx::err(); View returns it). Stats() on a
// damaged tree records the error the same way and yields a zeroed record.
#pragma once

#include <cstdint>
#include <optional>

#include "base/byte_view.h"
#include "pagestore/stats.h"

namespace vorn::pagestore {

class Tx;
class Cursor;
class PageSet;
struct PageRef;

class Bucket {
 public:
  // An empty handle, to be assigned before use.
  Bucket() = default;

  // A cursor on this bucket (counts one cursor).
  pagestore::Cursor Cursor() const;
  // A cursor whose walk is one of several sharing `seen` (a walk over this
  // bucket and those nested in it): a page met twice among them is damage.
  pagestore::Cursor Cursor(PageSet* seen) const;
  // The nested bucket stored under exactly this key, or none (one cursor).
  // (C++ cannot name a member after its class, hence NestedBucket.)
  std::optional<Bucket> NestedBucket(ByteView name) const;
  // The value stored under exactly this key, or absent (one cursor).
  ByteView Get(ByteView key) const;
  // Statistics of this bucket's tree and every nested bucket. No cursor.
  BucketStats Stats() const;

  Tx* tx() const;
  bool inline_bucket() const;  // header root == 0
  // The id of the bucket's root page; 0 for an inline bucket.
  uint64_t RootPage() const { return root_; }
  // The bucket's sequence counter, as its header holds it.
  uint64_t Sequence() const { return sequence_; }
  // An inline bucket's page image as its parent's value holds it; absent
  // for a bucket with pages of its own.
  ByteView InlinePage() const;

 private:
  friend class Tx;
  friend class pagestore::Cursor;
  friend class PageAccess;  // the walkers' door (page_access.h)

  Bucket(Tx* tx, uint64_t root, uint64_t sequence, const uint8_t* inline_page, uint64_t inline_size)
      : tx_(tx),
        root_(root),
        sequence_(sequence),
        inline_page_(inline_page),
        inline_size_(inline_size) {}

  // The page of this bucket with that id: the inline page image for an
  // inline bucket (id must be 0), else the checked page of the file.
  bool pageNode(uint64_t id, PageRef* out) const;
  // A handle on the nested bucket whose header is `value`, stored on page
  // `holder` (named in damage errors). An inline bucket's page is read in
  // place, at whatever address its parent's value puts it (every field is
  // read with memcpy): nothing is copied, so a chain of nested inline
  // buckets costs no memory per level.
  std::optional<Bucket> openBucket(ByteView value, uint64_t holder) const;
  void requireOpen() const;

  Tx* tx_ = nullptr;
  uint64_t root_ = 0;
  uint64_t sequence_ = 0;
  const uint8_t* inline_page_ = nullptr;  // set for an inline bucket
  uint64_t inline_size_ = 0;              // bytes of the inline page image
};

}  // namespace vorn::pagestore
