// Cursor: walks a bucket's keys in ascending bytewise order.
// Results: no such key -> both absent; nested bucket -> key, absent value.
#pragma once

#include <utility>

#include "base/byte_view.h"
#include "base/status.h"

namespace vorn::pagestore {

class Bucket;

using KeyValue = std::pair<ByteView, ByteView>;

class Cursor {
 public:
  KeyValue First();
  KeyValue Next();
  KeyValue Seek(ByteView seek);
  // The transaction's first damage error; ok when none.
  const Status& err() const;
  // ... private details in cursor.cc
};

}  // namespace vorn::pagestore
