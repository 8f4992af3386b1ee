#include "pagestore/compact.h"

#include <string>
#include <vector>

#include "pagestore/bucket.h"
#include "pagestore/cursor.h"
#include "pagestore/page.h"
#include "pagestore/page_access.h"
#include "pagestore/space.h"

namespace vorn::pagestore {

namespace {

// A bucket being copied, and where its cursor stands.
struct Frame {
  Bucket bucket;
  Cursor cursor;
  bool started = false;
};

}  // namespace

Status FeedState(Tx& tx, TreeWriter& w) {
  std::vector<Frame> frames;
  frames.push_back(Frame{tx.Root(), tx.Root().Cursor(), false});
  for (;;) {
    Frame& f = frames.back();
    auto [key, value] = f.started ? f.cursor.Next() : f.cursor.First();
    f.started = true;
    if (!tx.err().ok()) return tx.err();
    if (key.present() && value.present()) {
      if (Status s = w.Put(key, value); !s.ok()) return s;
      continue;
    }
    if (key.present()) {
      std::optional<Bucket> nested = f.cursor.NestedBucket();
      if (!tx.err().ok()) return tx.err();
      if (!nested)
        return corruptionf("bucket %s: not found while copying", std::string(key.str()).c_str());
      if (Status s = w.BeginBucket(key); !s.ok()) return s;
      frames.push_back(Frame{*nested, nested->Cursor(), false});
      continue;
    }
    const uint64_t sequence = f.bucket.Sequence();
    frames.pop_back();
    if (frames.empty()) return w.Finish(sequence, tx.ID());
    if (Status s = w.EndBucket(sequence); !s.ok()) return s;
  }
}

Status WriteCompacted(Tx& tx, const WriteAtFn& writeOut) {
  // Keys and values may be written straight from the mapping: where the
  // file was cut short under it, the write fails (EFAULT) rather than
  // faulting, and the shrink is the error.
  const WriteAtFn writeAt = [&](ByteView bytes, uint64_t at) {
    Status s = writeOut(bytes, at);
    if (!s.ok() && PageAccess::NoteShorterFile(tx)) return tx.err();
    return s;
  };
  TreeWriter w(static_cast<uint32_t>(tx.pageSize()), writeAt);
  return FeedState(tx, w);
}

Result<uint64_t> CompactedSize(Tx& tx) {
  // The space walk feeds the counting writer element sizes straight off
  // the leaves, in the same order FeedState gives them.
  Result<SpaceReport> r = MeasureSpace(tx);
  if (!r.ok()) return r.status();
  if (r->compactedBytes) return *r->compactedBytes;
  for (const SpaceDamage& d : r->damage) {
    if (d.bucket) return d.error;
  }
  return corruptionf("the state's trees are damaged");
}

}  // namespace vorn::pagestore
