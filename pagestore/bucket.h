// Bucket: a handle on a bucket inside one read transaction. Small and
// copyable; valid while its transaction is open.
#pragma once

#include <optional>

#include "base/byte_view.h"
#include "pagestore/stats.h"

namespace vorn::pagestore {

class Tx;
class Cursor;

class Bucket {
 public:
  // A cursor on this bucket (counts one cursor).
  pagestore::Cursor Cursor() const;
  // The nested bucket stored under exactly this key, or none (one cursor).
  // (C++ cannot name a member after its class, hence NestedBucket.)
  std::optional<Bucket> NestedBucket(ByteView name) const;
  // The value stored under exactly this key, or absent (one cursor).
  ByteView Get(ByteView key) const;
  // Statistics of this bucket's tree and every nested bucket. No cursor.
  BucketStats Stats() const;

  Tx* tx() const;
  bool inline_bucket() const;  // header root == 0
  // ... private details in bucket.cc
};

}  // namespace vorn::pagestore
