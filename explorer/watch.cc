#include "explorer/watch.h"

#include <algorithm>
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
  std::vector<pagestore::PageRef> olderRead, checkedRead;
  std::unordered_map<uint64_t, uint64_t> newerRead;
  bool lost = false;
  bool rewritten = false;  // a page below a shared one no longer holds the base's bytes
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
    checkedRead.clear();
    newerRead.clear();
    lost = rewritten = false;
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
      if (rewritten) return false;
      olderRead.push_back(p);
      return intact(p.id, ByteView(p.data, p.extent));
    };
    watch.newer = [&](const pagestore::PageRef& p) {
      newerRead[p.id] = Hash(ByteView(p.data, p.extent));
      return true;
    };
    // One commit on, no page the base reached can have been rewritten (the
    // writer reuses them from the commit after next), so a page that both
    // reach and that still hashes as recorded holds the base's subtree.
    // Across more commits a page can be freed and written again with the
    // same bytes while a page below it changed: its whole subtree must
    // still hash as recorded.
    const bool oneCommit = tx.ID() == base_ + 1;
    watch.shared = [&](uint64_t id) {
      if (!intact(id, tx.PageImage(id))) return false;
      if (oneCommit) return true;
      auto check = [&](const pagestore::PageRef& p) {
        checkedRead.push_back(p);
        return intact(p.id, ByteView(p.data, p.extent));
      };
      pagestore::PageSet seen;
      auto below = CountKeysBelow(tx.BucketFromHeader(id, 0, ByteView()), &seen, check);
      if (below.ok()) return true;
      // Written over: the base cannot be read there, and the next page of
      // it entered stops the comparison. Damage: met again when read.
      rewritten = below.status().Is(ErrComparisonStopped());
      return false;
    };
    Status s = CompareBuckets(base, newest, /*samePages=*/true, state_.Path(), sink, watch);
    if (s.Is(ErrComparisonStopped())) {
      lost = true;
      return Status::OK();
    }
    if (!s.ok()) return s;
    // A page read from the base may have been written over after it was
    // entered: what was read holds only if every one still hashes the same.
    auto writtenOver = [&](const pagestore::PageRef& p) {
      return !intact(p.id, ByteView(p.data, p.extent));
    };
    lost = rewritten || std::any_of(olderRead.begin(), olderRead.end(), writtenOver) ||
           std::any_of(checkedRead.begin(), checkedRead.end(), writtenOver);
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
