#include "explorer/watch.h"

#include <string_view>
#include <utility>
#include <vector>

// Inlined whole: the hash is a header of its own with no library to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "explorer/errors.h"
#include "explorer/state.h"
#include "pagestore/tx.h"

namespace vorn::explorer {

// XXH3: every byte of every page below the bucket goes through it at the
// start, so its speed is the start's.
uint64_t Watcher::Hash(ByteView page) { return XXH3_64bits(page.data(), page.size()); }

Watcher::Header Watcher::HeaderOf(const std::optional<pagestore::Bucket>& bucket) {
  Header h;
  if (!bucket) return h;
  h.present = true;
  h.root = bucket->RootPage();
  h.sequence = bucket->Sequence();
  const ByteView image = bucket->InlinePage();
  if (image.present()) h.inlinePage.assign(image.str());
  return h;
}

Status Watcher::Start() {
  return state_.Store().View([&](pagestore::Tx& tx) -> Status {
    pages_.clear();
    base_ = tx.ID();
    std::optional<pagestore::Bucket> bucket = state_.CurrentBucket(tx);
    if (!tx.err().ok()) return tx.err();
    header_ = HeaderOf(bucket);
    if (!bucket) return Status::OK();
    pagestore::PageSet seen;
    auto record = [this](const pagestore::PageRef& p) {
      pages_[p.id] = Hash(ByteView(p.data, p.extent));
      return true;
    };
    auto keys = CountKeysBelow(*bucket, &seen, record);
    return keys.ok() ? Status::OK() : keys.status();
  });
}

Result<bool> Watcher::NewCommit() const {
  if (needsBase_) return true;
  auto newest = state_.Store().NewestTxid();
  if (!newest.ok()) return newest.status();
  return *newest != base_;
}

Result<WatchStep> Watcher::Step(DiffSink& sink) {
  WatchStep step;
  step.from = base_;
  if (needsBase_) {
    // The last step was lost and the newest state could not be read as a
    // base then: what came since is lost too.
    if (Status s = Start(); !s.ok()) return s;
    needsBase_ = false;
    step.outcome = WatchStep::Outcome::Lost;
    step.to = base_;
    return step;
  }
  // What one read found; a read again on a newer state starts afresh.
  std::vector<pagestore::PageRef> olderRead;
  std::unordered_map<uint64_t, uint64_t> newerRead;
  bool lost = false;
  Header newestHeader;
  int attempts = 0;
  // Whether a page of the base holds the bytes recorded for it.
  auto intact = [this](uint64_t id, ByteView bytes) {
    auto it = pages_.find(id);
    return bytes.present() && it != pages_.end() && it->second == Hash(bytes);
  };
  Status st = state_.Store().View([&](pagestore::Tx& tx) -> Status {
    if (attempts++ > 0) sink.Restart();
    olderRead.clear();
    newerRead.clear();
    lost = false;
    step.to = tx.ID();
    std::optional<pagestore::Bucket> newest = state_.CurrentBucket(tx);
    if (!tx.err().ok()) return tx.err();
    newestHeader = HeaderOf(newest);
    std::optional<pagestore::Bucket> base;
    if (header_.present) {
      base = tx.BucketFromHeader(header_.root, header_.sequence, ByteView::Of(header_.inlinePage));
    }
    DiffWatch watch;
    watch.older = [&](const pagestore::PageRef& p) {
      olderRead.push_back(p);
      return intact(p.id, ByteView(p.data, p.extent));
    };
    watch.newer = [&](const pagestore::PageRef& p) {
      newerRead[p.id] = Hash(ByteView(p.data, p.extent));
      return true;
    };
    watch.shared = [&](uint64_t id) { return intact(id, tx.PageImage(id)); };
    Status s = CompareBuckets(base, newest, /*samePages=*/true, state_.Path(), sink, watch);
    if (s.Is(ErrComparisonStopped())) {
      lost = true;
      return Status::OK();
    }
    if (!s.ok()) return s;
    // A page read from the base may have been written over after it was
    // entered: what was read holds only if every one still hashes the same.
    for (const pagestore::PageRef& p : olderRead) {
      if (!intact(p.id, ByteView(p.data, p.extent))) {
        lost = true;
        break;
      }
    }
    return Status::OK();
  });
  if (!st.ok()) return st;
  if (lost) {
    sink.Restart();
    step.outcome = WatchStep::Outcome::Lost;
    const pagestore::txid seen = step.to;
    if (Status s = Start(); !s.ok()) {
      // Commits outran this read too: the next step takes the base.
      needsBase_ = true;
      base_ = seen;
      return step;
    }
    step.to = base_;
    return step;
  }
  for (const pagestore::PageRef& p : olderRead) pages_.erase(p.id);
  for (const auto& [id, hash] : newerRead) pages_[id] = hash;
  header_ = std::move(newestHeader);
  base_ = step.to;
  return step;
}

}  // namespace vorn::explorer
