// Cursor: First, Next and Seek over a bucket's B+tree, reading pages in
// place. Every page and element is checked before it is read; a failed
// check records the error on the transaction and drops the cursor's path.
#include "pagestore/cursor.h"

#include <algorithm>

#include "base/fatal.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

const Status& Cursor::err() const {
  static const Status kOk;
  return bucket_.tx_ != nullptr ? bucket_.tx_->err() : kOk;
}

void Cursor::requireOpen() const {
  if (bucket_.tx_ == nullptr || !bucket_.tx_->open()) AssertionFailed("tx closed");
}

KeyValue Cursor::First() {
  requireOpen();
  walk_.Restart();
  Elem e;
  if (!walk_.Enter(bucket_, bucket_.root_)) return damaged();
  if (!walk_.path.back().leaf()) prefetchChildren(walk_.path.back());
  if (!first()) return damaged();
  // An empty leaf (only possible as the root, or in a damaged tree) is
  // skipped the way Next skips it.
  bool ok = walk_.path.back().page.count == 0 ? next(&e) : keyValue(&e);
  if (!ok) return damaged();
  return result(e);
}

std::optional<Bucket> Cursor::NestedBucket() {
  requireOpen();
  Elem e;
  if (!keyValue(&e) || e.key.absent() || !(e.flags & bucketLeafFlag)) return std::nullopt;
  return bucket_.openBucket(e.value, walk_.path.back().page.id);
}

KeyValue Cursor::Next() {
  requireOpen();
  Elem e;
  if (!next(&e)) return damaged();
  return result(e);
}

KeyValue Cursor::Seek(ByteView key) {
  Elem e;
  if (!seek(key, &e)) return damaged();
  // The search may end past the last element of a leaf; the key sought then
  // lies before the first key of the next leaf.
  const std::vector<PathStep>& path = walk_.path;
  if (!path.empty() && path.back().index >= path.back().page.count) {
    if (!next(&e)) return damaged();
  }
  return result(e);
}

// Descends from the top entry along its current element to a leaf, taking
// the first element at every new level.
bool Cursor::first() {
  while (!walk_.path.back().leaf()) {
    if (walk_.EnterChild(bucket_, walk_.path.back().index) != TreeWalk::Child::Entered)
      return false;
    if (!walk_.path.back().leaf()) prefetchChildren(walk_.path.back());
  }
  return true;
}

// A walk that enters a branch page goes on to read its children in order:
// they are asked for in a few runs of neighbouring pages, so that their
// first reads cost no fault each. Damaged elements are left to the walk,
// which reports them when it gets there.
void Cursor::prefetchChildren(const PathStep& branch) {
  // Pages this close together are asked for as one run, the pages between
  // included: one call is cheaper than the faults it spares.
  constexpr uint64_t kGap = 16;
  const PageRef& page = branch.page;
  std::vector<uint64_t>& ids = prefetchIds_;
  ids.clear();
  for (uint32_t i = branch.index; i < page.count; ++i) {
    ByteView key;
    uint64_t child;
    if (!branchElementAt(page.data, page.extent, i, &key, &child)) break;
    ids.push_back(child);
  }
  std::sort(ids.begin(), ids.end());
  for (size_t i = 0; i < ids.size();) {
    size_t j = i + 1;
    while (j < ids.size() && ids[j] - ids[j - 1] <= kGap) ++j;
    bucket_.tx_->prefetch(ids[i], ids[j - 1] - ids[i] + 1);
    i = j;
  }
}

bool Cursor::next(Elem* out) {
  for (;;) {
    // Climb to the nearest level that still has a following element.
    std::vector<PathStep>& path = walk_.path;
    size_t level = path.size();
    while (level > 0 && !(path[level - 1].index + 1 < path[level - 1].page.count)) --level;
    if (level == 0) {
      *out = Elem{};  // at the end: the path stays where it is
      return true;
    }
    path[level - 1].index += 1;
    path.resize(level);
    if (!first()) return false;
    if (path.back().page.count == 0) continue;  // empty leaf
    return keyValue(out);
  }
}

bool Cursor::seek(ByteView key, Elem* out) {
  requireOpen();
  walk_.Restart();
  if (!search(key)) return false;
  return keyValue(out);
}

// From the bucket's root to the leaf where key is or would be: at each
// branch the child whose key is the greatest not above the sought key.
bool Cursor::search(ByteView key) {
  Tx* tx = bucket_.tx_;
  uint64_t id = bucket_.root_;
  for (;;) {
    if (!walk_.Enter(bucket_, id)) return false;
    PathStep& top = walk_.path.back();
    const PageRef& page = top.page;
    const bool leaf = top.leaf();
    uint32_t lo = 0, hi = page.count;
    ByteView k, v;
    uint32_t flags;
    uint64_t child;
    auto keyAt = [&](uint32_t i) {
      return leaf ? leafElementAt(page.data, page.extent, i, &flags, &k, &v)
                  : branchElementAt(page.data, page.extent, i, &k, &child);
    };
    while (lo < hi) {
      uint32_t h = (lo + hi) / 2;
      if (!keyAt(h)) return tx->fail(elementError(page.id, h));
      if (k.Compare(key) < 0) {
        lo = h + 1;
      } else {
        hi = h;
      }
    }
    if (leaf) {
      top.index = lo;
      return true;
    }
    bool exact = false;
    if (lo < page.count) {
      if (!keyAt(lo)) return tx->fail(elementError(page.id, lo));
      exact = k.Equals(key);
    }
    if (!exact && lo > 0) --lo;
    top.index = lo;
    if (!branchElementAt(page.data, page.extent, lo, &k, &child)) {
      return tx->fail(elementError(page.id, lo));
    }
    id = child;
  }
}

bool Cursor::keyValue(Elem* out) {
  *out = Elem{};
  if (walk_.path.empty()) return true;
  const PathStep& top = walk_.path.back();
  const PageRef& page = top.page;
  if (page.count == 0 || top.index >= page.count) return true;
  if (!leafElementAt(page.data, page.extent, top.index, &out->flags, &out->key, &out->value)) {
    *out = Elem{};
    return bucket_.tx_->fail(elementError(page.id, top.index));
  }
  return true;
}

uint64_t Cursor::CountAll() {
  requireOpen();
  walk_.Restart();
  if (!walk_.Enter(bucket_, bucket_.root_)) return damaged(), 0;
  if (!walk_.path.back().leaf()) prefetchChildren(walk_.path.back());
  if (!first()) return damaged(), 0;
  uint64_t n = 0;
  for (;;) {
    PathStep& top = walk_.path.back();
    if (!leafElementsSound(top.page)) return damaged(), n;
    n += top.page.count;
    // Standing at the leaf's last element, a step goes on to the next
    // leaf that has elements, or to the end.
    top.index = top.page.count == 0 ? 0 : top.page.count - 1u;
    Elem e;
    if (!next(&e)) return damaged(), n;
    if (e.key.absent()) break;
  }
  walk_.path.clear();
  return n;
}

// Whether every element of the leaf lies within it, as keyValue checks
// each: the ends of all are taken in one pass without a branch a key, and
// only a leaf that fails is gone through again to name its first bad
// element, as a step to it would.
bool Cursor::leafElementsSound(const PageRef& leaf) {
  const uint64_t table = pageHeaderSize + uint64_t{leaf.count} * leafPageElementSize;
  if (table <= leaf.extent) {
    uint64_t farthest = 0, longest = 0;
    const uint8_t* e = leaf.data + pageHeaderSize;
    for (uint32_t i = 0; i < leaf.count; ++i, e += leafPageElementSize) {
      const uint64_t end = uint64_t{load<uint32_t>(e + leafPosOffset)} +
                           load<uint32_t>(e + leafKsizeOffset) +
                           load<uint32_t>(e + leafVsizeOffset);
      longest = std::max(longest, end);
      farthest = std::max(farthest, pageHeaderSize + uint64_t{i} * leafPageElementSize + end);
    }
    if (longest <= maxAllocSize && farthest <= leaf.extent) return true;
  }
  for (uint32_t i = 0; i < leaf.count; ++i) {
    uint32_t flags;
    ByteView key, value;
    if (!leafElementAt(leaf.data, leaf.extent, i, &flags, &key, &value))
      return bucket_.tx_->fail(elementError(leaf.id, i));
  }
  return true;
}

KeyValue Cursor::damaged() {
  walk_.path.clear();
  return KeyValue{};
}

KeyValue Cursor::result(const Elem& e) {
  if (e.key.absent()) return KeyValue{};
  if (e.flags & bucketLeafFlag) return KeyValue{e.key, ByteView()};
  return KeyValue{e.key, e.value};
}

}  // namespace vorn::pagestore
