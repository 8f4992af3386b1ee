// Entering a page of a bucket's tree: the checks every walk makes.
#include "pagestore/tree_walk.h"

#include <algorithm>

#include "pagestore/bucket.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {
namespace {

using ull = unsigned long long;

}  // namespace

bool PageSet::insert(uint64_t id) {
  auto& chunk = chunks_[id >> kChunkBits];
  // make_unique zeroes the words, so a new chunk starts with no ids in it.
  if (!chunk) chunk = std::make_unique<uint64_t[]>(kChunkWords);
  // The low 15 bits pick the bit, the rest the chunk: id 32833 is chunk 1, bit 65, so word 1 with
  // mask 2.
  uint64_t bit = id & ((uint64_t{1} << kChunkBits) - 1);
  uint64_t& word = chunk[bit / 64];
  uint64_t mask = uint64_t{1} << (bit % 64);
  if (word & mask) return false;
  word |= mask;
  return true;
}

// seen_ is kept, so pages already in a given set are still refused on the next walk.
void TreeWalk::Restart() {
  path.clear();
  slots_ = 0;
}

bool TreeWalk::Enter(const Bucket& bucket, uint64_t id) {
  Tx* tx = bucket.tx_;
  if (path.size() >= maxTreeDepth) {
    return tx->fail(errorf("page %llu: tree deeper than %zu levels", ull(id), maxTreeDepth));
  }
  for (const PathStep& step : path) {
    if (step.page.id == id) return tx->fail(errorf("page %llu: cycle in the tree", ull(id)));
  }
  PageRef p;
  if (!bucket.pageNode(id, &p)) return false;
  if (seen_ != nullptr) {
    if (bucket.inline_page_ == nullptr && !seen_->insert(id)) {
      return tx->fail(errorf("page %llu: reached more than once", ull(id)));
    }
  } else {
    // Rounds up and charges at least one slot: with 4096-byte pages, an extent of 4097 costs 2.
    // Slots are not given back when the path shortens, so the sum covers the whole walk.
    slots_ += std::max<uint64_t>(1, (p.extent + tx->pageSize_ - 1) / tx->pageSize_);
    if (slots_ > tx->npages_ + 1) {
      return tx->fail(errorf("page %llu: walk enters more pages than the file holds", ull(id)));
    }
  }
  if (!(p.flags & (branchPageFlag | leafPageFlag))) {
    return tx->fail(errorf("invalid page type: %llu: %x", ull(pageId(p.data)), p.flags));
  }
  if (!(p.flags & leafPageFlag) && p.count == 0) {
    return tx->fail(errorf("page %llu: branch page has no elements", ull(id)));
  }
  path.push_back(PathStep{p, 0});
  return true;
}

}  // namespace vorn::pagestore
