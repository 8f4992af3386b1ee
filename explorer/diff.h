// Differences between two buckets and the buckets nested in them: what
// `diff` shows between two files and `watch` between two states of one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/bucket.h"
#include "pagestore/tree_pair.h"

namespace vorn::explorer {

enum class DiffKind { Added, Removed, Changed };

// One side of a difference: a stored value, or a nested bucket with the
// number of keys it holds itself.
struct DiffSide {
  bool present = false;
  bool bucket = false;
  ByteView stored;   // tag and payload, when present and no bucket
  int64_t keys = 0;  // a bucket's own keys
};

// A difference at `key` of the bucket at `path` (full path from the root).
struct DiffRow {
  const std::vector<std::string>& path;
  ByteView key;
  DiffKind kind;
  DiffSide older, newer;
};

class DiffSink {
 public:
  virtual ~DiffSink() = default;
  // One difference, in key order, depth first; false stops the comparison.
  virtual bool Row(const DiffRow& row) = 0;
  // Damage met in the bucket at path on either side: the rest of that
  // bucket is skipped, the comparison goes on elsewhere.
  virtual void Damage(const std::vector<std::string>& path, const Status& error) = 0;
  // The comparison starts again (a live state moved on): forget the rows.
  virtual void Restart() {}
};

// What a comparison may be told about the pages it reads (see watch.h).
struct DiffWatch {
  pagestore::TreeItems::PageWatcher older, newer;
  pagestore::TreePair::SharedCheck shared;
};

// Compares older with newer (none: a bucket that side lacks, as if empty),
// descending into nested buckets both sides hold; a nested bucket only one
// side holds is one row with its key count, its pages all read (so that a
// watcher sees them). samePages as for pagestore::TreePair.
Status CompareBuckets(const std::optional<pagestore::Bucket>& older,
                      const std::optional<pagestore::Bucket>& newer, bool samePages,
                      const std::vector<std::string>& path, DiffSink& sink,
                      const DiffWatch& watch = {});

// The number of keys bucket holds itself; every page of it and of the
// buckets nested in it is entered (shown to watcher), each once (seen).
Result<int64_t> CountKeysBelow(const pagestore::Bucket& bucket, pagestore::PageSet* seen,
                               const pagestore::TreeItems::PageWatcher& watcher);

}  // namespace vorn::explorer
