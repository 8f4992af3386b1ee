// Cursor: First, Next and Seek over a bucket's B+tree, reading pages in
// place. Every page and element is checked before it is read; a failed
// check records the error on the transaction and drops the cursor's path.
#include "pagestore/cursor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pagestore/tx.h"

namespace vorn::pagestore {
namespace {

using ull = unsigned long long;
// Far beyond any real tree: a sound tree of 2^48 bytes is a handful of
// levels high.
constexpr size_t maxTreeDepth = 64;

}  // namespace

bool Cursor::ElemRef::leaf() const { return (flags & leafPageFlag) != 0; }

const Status& Cursor::err() const {
  static const Status kOk;
  return bucket_.tx_ != nullptr ? bucket_.tx_->err() : kOk;
}

void Cursor::requireOpen() const {
  if (bucket_.tx_ == nullptr || !bucket_.tx_->open()) {
    std::fputs("assertion failed: tx closed\n", stderr);
    std::abort();
  }
}

KeyValue Cursor::First() {
  requireOpen();
  stack_.clear();
  descended_ = 0;
  Elem e;
  if (!push(bucket_.root_) || !first()) return damaged();
  // An empty leaf (only possible as the root, or in a damaged tree) is
  // skipped the way Next skips it.
  bool ok = stack_.back().count == 0 ? next(&e) : keyValue(&e);
  if (!ok) return damaged();
  return result(e);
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
  if (!stack_.empty() && stack_.back().index >= stack_.back().count) {
    if (!next(&e)) return damaged();
  }
  return result(e);
}

// Pushes the page with that id, after the checks that keep a damaged tree
// from sending the cursor out of bounds, round in circles or too deep.
bool Cursor::push(uint64_t id) {
  Tx* tx = bucket_.tx_;
  if (stack_.size() >= maxTreeDepth) {
    return tx->fail(errorf("page %llu: tree deeper than %zu levels", ull(id), maxTreeDepth));
  }
  for (const ElemRef& e : stack_) {
    if (e.id == id) return tx->fail(errorf("page %llu: cycle in the tree", ull(id)));
  }
  PageRef p;
  if (!bucket_.pageNode(id, &p)) return false;
  // A walk from First to the end enters each page once, so it enters no more
  // page slots than the file has. Entering more means that pages are shared
  // by several parents; counting slots, not pages, also stops a large shared
  // leaf from yielding its elements over and over.
  descended_ += std::max<uint64_t>(1, (p.extent + tx->pageSize_ - 1) / tx->pageSize_);
  if (descended_ > tx->npages_ + 1) {
    return tx->fail(errorf("page %llu: walk enters more pages than the file holds", ull(id)));
  }
  if (!(p.flags & (branchPageFlag | leafPageFlag))) {
    return tx->fail(errorf("invalid page type: %llu: %x", ull(pageId(p.data)), p.flags));
  }
  if (!(p.flags & leafPageFlag) && p.count == 0) {
    return tx->fail(errorf("page %llu: branch page has no elements", ull(id)));
  }
  stack_.push_back(ElemRef{p.data, p.extent, id, p.flags, p.count, 0});
  return true;
}

// Descends from the top entry along its current element to a leaf, taking
// the first element at every new level.
bool Cursor::first() {
  while (!stack_.back().leaf()) {
    const ElemRef& top = stack_.back();
    ByteView key;
    uint64_t child;
    if (!branchElementAt(top.page, top.extent, top.index, &key, &child)) {
      return bucket_.tx_->fail(elementError(top.id, top.index));
    }
    if (!push(child)) return false;
  }
  return true;
}

bool Cursor::next(Elem* out) {
  for (;;) {
    // Climb to the nearest level that still has a following element.
    size_t level = stack_.size();
    while (level > 0 && !(stack_[level - 1].index + 1 < stack_[level - 1].count)) --level;
    if (level == 0) {
      *out = Elem{};  // at the end: the path stays where it is
      return true;
    }
    stack_[level - 1].index += 1;
    stack_.resize(level);
    if (!first()) return false;
    if (stack_.back().count == 0) continue;  // empty leaf
    return keyValue(out);
  }
}

bool Cursor::seek(ByteView key, Elem* out) {
  requireOpen();
  stack_.clear();
  descended_ = 0;
  if (!search(key)) return false;
  return keyValue(out);
}

// From the bucket's root to the leaf where key is or would be: at each
// branch the child whose key is the greatest not above the sought key.
bool Cursor::search(ByteView key) {
  Tx* tx = bucket_.tx_;
  uint64_t id = bucket_.root_;
  for (;;) {
    if (!push(id)) return false;
    ElemRef& top = stack_.back();
    const bool leaf = top.leaf();
    uint32_t lo = 0, hi = top.count;
    ByteView k, v;
    uint32_t flags;
    uint64_t child;
    auto keyAt = [&](uint32_t i) {
      return leaf ? leafElementAt(top.page, top.extent, i, &flags, &k, &v)
                  : branchElementAt(top.page, top.extent, i, &k, &child);
    };
    while (lo < hi) {
      uint32_t h = (lo + hi) / 2;
      if (!keyAt(h)) return tx->fail(elementError(top.id, h));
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
    if (lo < top.count) {
      if (!keyAt(lo)) return tx->fail(elementError(top.id, lo));
      exact = k.Equals(key);
    }
    if (!exact && lo > 0) --lo;
    top.index = lo;
    if (!branchElementAt(top.page, top.extent, lo, &k, &child)) {
      return tx->fail(elementError(top.id, lo));
    }
    id = child;
  }
}

bool Cursor::keyValue(Elem* out) {
  *out = Elem{};
  if (stack_.empty()) return true;
  const ElemRef& top = stack_.back();
  if (top.count == 0 || top.index >= top.count) return true;
  if (!leafElementAt(top.page, top.extent, top.index, &out->flags, &out->key, &out->value)) {
    *out = Elem{};
    return bucket_.tx_->fail(elementError(top.id, top.index));
  }
  return true;
}

KeyValue Cursor::damaged() {
  stack_.clear();
  return KeyValue{};
}

KeyValue Cursor::result(const Elem& e) {
  if (e.key.absent()) return KeyValue{};
  if (e.flags & bucketLeafFlag) return KeyValue{e.key, ByteView()};
  return KeyValue{e.key, e.value};
}

}  // namespace vorn::pagestore
