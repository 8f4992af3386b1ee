// TreeWriter: lays out a new, compact store file from buckets and keys given
// in order, as a fresh store would hold them after one commit. Every writer
// of new database files goes through it (a compacted backup, a salvaged
// file, a file loaded from records).
//
// Layout: meta pages 0 and 1 (both naming one txid), an empty free list on
// page 2, then the trees from page 3 on, children before the page naming
// them. Leaves and branches are filled to the page size (at least two
// elements a page); a nested bucket without nested buckets whose page
// image fits in a quarter page is kept inline in its parent's value, as
// the store does. Pages are gathered in a buffer and handed to writeAt in
// large pieces.
//
// Memory: per open bucket, one pending page per tree level and a small
// bucket's inline image; and the write buffer. Not the number of keys.
//
// Counting mode (no writeAt): nothing is written and nothing is kept but
// page counts, and size() is exactly the length of the file that the same
// calls would write.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/page.h"

namespace vorn::pagestore {

using WriteAtFn = std::function<Status(ByteView bytes, uint64_t offset)>;

class TreeWriter {
 public:
  // pageSize must be plausible (plausiblePageSize). writeAt null: counting.
  TreeWriter(uint32_t pageSize, WriteAtFn writeAt);
  ~TreeWriter();
  TreeWriter(const TreeWriter&) = delete;
  TreeWriter& operator=(const TreeWriter&) = delete;

  // A plain value in the bucket being written. Keys within one bucket come
  // in strictly ascending bytewise order (else an error naming the key).
  Status Put(ByteView key, ByteView value);
  // Starts a nested bucket under key in the bucket being written: what
  // follows goes into it until its EndBucket.
  Status BeginBucket(ByteView key);
  // Counting mode only: a plain value, and the start of a nested bucket,
  // given by their sizes alone. The caller vouches for the key order (keys
  // read in order from one sound tree), which is not checked here.
  Status PutSized(uint32_t keySize, uint32_t valueSize);
  Status BeginBucketSized(uint32_t keySize);
  // Ends the innermost nested bucket; its header keeps `sequence`.
  Status EndBucket(uint64_t sequence);
  // Ends the root bucket (every nested bucket must be ended), then writes
  // the free list and both meta pages, and flushes the buffer.
  Status Finish(uint64_t rootSequence, txid stateTxid);

  // Nested buckets open now (0: at the root).
  size_t depth() const;
  // Bytes of the file: the high-water mark times the page size, or
  // openProbeSize when that is more.
  uint64_t size() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::pagestore
