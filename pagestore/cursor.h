// Cursor: walks a bucket's keys in ascending bytewise order.
// Results: no such key -> both absent; nested bucket -> key, absent value.
//
// Damage: when a step meets a damaged page (out of the file, element out of
// its page, wrong page kind, cycle, too deep, ...), the step yields both
// absent, the cursor's path is dropped (a further Next yields absent too)
// and the error is recorded on the transaction: err() and Tx::err() show it
// and View returns it. Using a cursor after its transaction ended aborts
// with "assertion failed: tx closed".
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/bucket.h"
#include "pagestore/tree_walk.h"

namespace vorn::pagestore {

using KeyValue = std::pair<ByteView, ByteView>;

class Cursor {
 public:
  // An unset cursor; get one from Bucket::Cursor() or Tx::Cursor().
  Cursor() = default;

  KeyValue First();
  KeyValue Next();
  KeyValue Seek(ByteView seek);
  // The nested bucket under the key the cursor stands at (the last First,
  // Next or Seek), read from the element in place, without a search; none
  // when it is no bucket, or its header is damaged (the error recorded).
  std::optional<pagestore::Bucket> NestedBucket();
  // Every key of the bucket, counted a leaf at a time rather than a step a
  // key: each leaf's elements are checked as a step to each would check
  // them, so a damaged tree gives the error that stepping through it gives
  // (recorded on the transaction; the count is then meaningless). Leaves
  // the cursor unset.
  uint64_t CountAll();
  // The transaction's first damage error; ok when none.
  const Status& err() const;

 private:
  friend class Bucket;

  // A leaf element as found; key absent when there is none.
  struct Elem {
    uint32_t flags = 0;
    ByteView key;
    ByteView value;
  };

  Cursor(const Bucket& bucket, PageSet* seen) : bucket_(bucket), walk_(seen) {}

  void requireOpen() const;
  bool first();
  void prefetchChildren(const PathStep& branch);
  bool next(Elem* out);
  bool seek(ByteView key, Elem* out);
  bool search(ByteView key);
  bool keyValue(Elem* out);
  bool leafElementsSound(const PageRef& leaf);
  KeyValue damaged();
  static KeyValue result(const Elem& e);

  Bucket bucket_;
  // The path from the bucket's root page to the current leaf, each level at
  // its current element; restarted by First and Seek.
  TreeWalk walk_;
  std::vector<uint64_t> prefetchIds_;  // reused, to spare an allocation per branch page
};

}  // namespace vorn::pagestore
