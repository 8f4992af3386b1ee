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
#include <utility>
#include <vector>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/bucket.h"

namespace vorn::pagestore {

using KeyValue = std::pair<ByteView, ByteView>;

class Cursor {
 public:
  // An unset cursor; get one from Bucket::Cursor() or Tx::Cursor().
  Cursor() = default;

  KeyValue First();
  KeyValue Next();
  KeyValue Seek(ByteView seek);
  // The transaction's first damage error; ok when none.
  const Status& err() const;

 private:
  friend class Bucket;

  // One level of the path from the bucket's root page to the current leaf.
  struct ElemRef {
    const uint8_t* page = nullptr;  // page start (in the mapping or an inline image)
    uint64_t extent = 0;            // bytes the page spans, overflow slots included
    uint64_t id = 0;                // the id the page was reached by
    uint16_t flags = 0;
    uint16_t count = 0;
    uint32_t index = 0;
    bool leaf() const;
  };
  // A leaf element as found; key absent when there is none.
  struct Elem {
    uint32_t flags = 0;
    ByteView key;
    ByteView value;
  };

  explicit Cursor(const Bucket& bucket) : bucket_(bucket) {}

  void requireOpen() const;
  bool push(uint64_t id);
  bool first();
  bool next(Elem* out);
  bool seek(ByteView key, Elem* out);
  bool search(ByteView key);
  bool keyValue(Elem* out);
  KeyValue damaged();
  static KeyValue result(const Elem& e);

  Bucket bucket_;
  std::vector<ElemRef> stack_;
  // Page slots (a page and its overflow) entered since the last First/Seek;
  // a sound tree never needs more than the file has, so more means pages
  // shared by several parents.
  uint64_t descended_ = 0;
};

}  // namespace vorn::pagestore
