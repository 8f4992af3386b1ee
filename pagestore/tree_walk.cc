// Entering a page of a bucket's tree: the checks every walk makes.
#include "pagestore/tree_walk.h"

#include <algorithm>

#include "pagestore/bucket.h"
#include "pagestore/page_access.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {
namespace {

using ull = unsigned long long;

}  // namespace

bool PageSet::insert(uint64_t id) {
  // Most walks (a seek, a small bucket) enter a handful of pages: they are
  // kept without allocating.
  if (chunks_.empty()) {
    for (size_t i = 0; i < fewCount_; ++i) {
      if (few_[i] == id) return false;
    }
    if (fewCount_ < kFew) {
      few_[fewCount_++] = id;
      return true;
    }
    for (size_t i = 0; i < fewCount_; ++i) insertInChunk(few_[i]);
  }
  return insertInChunk(id);
}

bool PageSet::insertInChunk(uint64_t id) {
  auto& chunk = chunks_[id >> kChunkBits];
  if (!chunk) chunk = std::make_unique<uint64_t[]>(kChunkWords);
  uint64_t bit = id & ((uint64_t{1} << kChunkBits) - 1);
  uint64_t& word = chunk[bit / 64];
  uint64_t mask = uint64_t{1} << (bit % 64);
  if (word & mask) return false;
  word |= mask;
  return true;
}

void PageSet::clear() {
  fewCount_ = 0;
  chunks_.clear();
  slots = 0;
  inlineElements = 0;
}

void TreeWalk::Restart() {
  path.clear();
  if (own_) own_->clear();
}

PageSet& TreeWalk::entered() {
  if (shared_ != nullptr) return *shared_;
  if (!own_) own_ = std::make_unique<PageSet>();
  return *own_;
}

namespace {
constexpr uint64_t kCacheLine = 64;
}  // namespace

bool TreeWalk::Enter(const Bucket& bucket, uint64_t id) {
  Tx& tx = *bucket.tx();
  if (path.size() >= maxTreeDepth) {
    return PageAccess::Fail(tx, pageCorruptionf(id, "tree deeper than %zu levels", maxTreeDepth));
  }
  for (const PathStep& step : path) {
    if (step.page.id == id) return PageAccess::Fail(tx, pageCorruptionf(id, "cycle in the tree"));
  }
  PageRef p;
  if (!PageAccess::PageNode(bucket, id, &p)) return false;
  PageSet& seen = entered();
  if (!bucket.inline_bucket()) {
    if (!seen.insert(id))
      return PageAccess::Fail(tx, pageCorruptionf(id, "reached more than once"));
    // Pages whose overflow overlaps are distinct ids: the slots bound them.
    seen.slots +=
        std::max<uint64_t>(1, (p.extent + PageAccess::PageSize(tx) - 1) / PageAccess::PageSize(tx));
    if (seen.slots > PageAccess::PageCount(tx) + 1) {
      return PageAccess::Fail(tx,
                              pageCorruptionf(id, "walk enters more pages than the file holds"));
    }
  } else {
    // A sound file gives every element of every inline page bytes of its
    // own; nested inline images that overlap their parents' elements would
    // otherwise let a chain of them read the same bytes at every level.
    seen.inlineElements += p.count;
    if (seen.inlineElements > PageAccess::FileLength(tx) / leafPageElementSize) {
      return PageAccess::Fail(
          tx, corruptionf("inline bucket: walk enters more elements than the file holds"));
    }
  }
  if (!(p.flags & (branchPageFlag | leafPageFlag))) {
    return PageAccess::Fail(
        tx, corruptionf("invalid page type: %llu: %x", ull(pageId(p.data)), p.flags).OnPage(id));
  }
  if (!(p.flags & leafPageFlag) && p.count == 0) {
    return PageAccess::Fail(tx, pageCorruptionf(id, "branch page has no elements"));
  }
  // Whoever entered the page reads it next, its elements and then the keys
  // and values after them: every cache line of its first page is asked for
  // now, at once, rather than met one miss after another (a walk of a
  // million keys spends most of its time waiting on those misses).
  const uint64_t first = std::min<uint64_t>(p.extent, PageAccess::PageSize(tx));
  for (uint64_t at = 0; at < first; at += kCacheLine) __builtin_prefetch(p.data + at);
  path.push_back(PathStep{p, 0});
  return true;
}

TreeWalk::Child TreeWalk::EnterChild(const Bucket& bucket, uint32_t index, ByteView* key) {
  const PageRef& branch = path.back().page;
  ByteView k;
  uint64_t child;
  if (!branchElementAt(branch.data, branch.extent, index, &k, &child)) {
    PageAccess::Fail(*bucket.tx(), elementError(branch.id, index));
    return Child::BadElement;
  }
  if (key != nullptr) *key = k;
  return Enter(bucket, child) ? Child::Entered : Child::Refused;
}

}  // namespace vorn::pagestore
