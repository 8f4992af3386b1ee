// Two buckets' trees merged key by key, shared subtrees passed over.
#include "pagestore/page_access.h"
#include "pagestore/tree_pair.h"

#include "pagestore/tx.h"

namespace vorn::pagestore {

bool TreeElement::bucket() const { return (flags & bucketLeafFlag) != 0; }

TreeItems::TreeItems(const std::optional<Bucket>& bucket, PageSet* seen, PageWatcher watcher)
    : bucket_(bucket), walk_(seen), watcher_(std::move(watcher)) {
  ended_ = !bucket_.has_value();
  atRoot_ = !ended_;
}

Tx* TreeItems::tx() const { return bucket_ ? bucket_->tx() : nullptr; }

TreeItems::Kind TreeItems::kind() const {
  if (ended_) return Kind::End;
  if (atRoot_ || !walk_.path.back().leaf()) return Kind::Subtree;
  return Kind::Element;
}

ByteView TreeItems::key() const {
  if (ended_ || atRoot_) return ByteView();
  const PathStep& top = walk_.path.back();
  ByteView key, value;
  uint32_t flags;
  uint64_t child;
  // Settle checked the head element, so these reads succeed.
  if (top.leaf()) {
    (void)leafElementAt(top.page.data, top.page.extent, top.index, &flags, &key, &value);
  } else {
    (void)branchElementAt(top.page.data, top.page.extent, top.index, &key, &child);
  }
  return key;
}

uint64_t TreeItems::page() const {
  if (ended_) return 0;
  if (atRoot_) return bucket_->RootPage();
  const PathStep& top = walk_.path.back();
  ByteView key;
  uint64_t child = 0;
  (void)branchElementAt(top.page.data, top.page.extent, top.index, &key, &child);
  return child;
}

TreeElement TreeItems::element() const {
  TreeElement e;
  const PathStep& top = walk_.path.back();
  (void)leafElementAt(top.page.data, top.page.extent, top.index, &e.flags, &e.key, &e.value);
  e.page = top.page.id;
  return e;
}

bool TreeItems::Expand() {
  if (kind() != Kind::Subtree) return false;
  const uint64_t id = page();
  atRoot_ = false;
  if (!walk_.Enter(*bucket_, id)) return false;
  const PageRef& entered = walk_.path.back().page;
  if (watcher_ && !bucket_->inline_bucket() && !watcher_(entered)) return false;
  return Settle();
}

bool TreeItems::Skip() {
  if (ended_) return true;
  if (atRoot_) {
    atRoot_ = false;
    ended_ = true;
    return true;
  }
  walk_.path.back().index += 1;
  return Settle();
}

bool TreeItems::Settle() {
  std::vector<PathStep>& path = walk_.path;
  while (!path.empty() && path.back().index >= path.back().page.count) {
    path.pop_back();
    if (!path.empty()) path.back().index += 1;
  }
  if (path.empty()) {
    ended_ = true;
    return true;
  }
  // The head's element must lie within its page before anyone reads it.
  const PathStep& top = path.back();
  ByteView key, value;
  uint32_t flags;
  uint64_t child;
  const bool fits =
      top.leaf() ? leafElementAt(top.page.data, top.page.extent, top.index, &flags, &key, &value)
                 : branchElementAt(top.page.data, top.page.extent, top.index, &key, &child);
  if (!fits) return PageAccess::Fail(*bucket_->tx(), elementError(top.page.id, top.index));
  return true;
}

std::optional<Bucket> TreeItems::NestedAtHead() const { return NestedOf(element()); }

std::optional<Bucket> TreeItems::NestedOf(const TreeElement& e) const {
  return PageAccess::OpenBucket(*bucket_, e.value, e.page);
}

namespace {

// Heads in key order: the end after every key, a whole tree (no key yet)
// before every key.
int CompareHeads(const TreeItems& a, const TreeItems& b) {
  const bool aEnd = a.kind() == TreeItems::Kind::End, bEnd = b.kind() == TreeItems::Kind::End;
  if (aEnd || bEnd) return int(aEnd) - int(bEnd);
  const ByteView ka = a.key(), kb = b.key();
  if (ka.absent() || kb.absent()) return int(ka.present()) - int(kb.present());
  return ka.Compare(kb);
}

}  // namespace

bool TreePair::Shared(uint64_t id) const { return id != 0 && (!shared_ || shared_(id)); }

bool TreePair::Same(const TreeElement& a, const TreeElement& b) const {
  if (a.bucket() != b.bucket()) return false;
  if (!a.value.Equals(b.value)) return false;
  if (!a.bucket()) return true;
  // A nested bucket's header names its root page: equal headers mean equal
  // buckets only within one file. An inline bucket is compared key by key
  // (it is small, and may name pages of its own nested buckets).
  if (!samePages_ || a.value.size() < bucketHeaderSize) return false;
  return Shared(load<uint64_t>(a.value.data() + bucketRootOffset));
}

bool TreePair::Next(std::optional<Difference>* out) {
  for (;;) {
    bool found = false;
    if (!Step(out, &found)) return false;
    if (found) return true;
  }
}

bool TreePair::Step(std::optional<Difference>* out, bool* found) {
  using Kind = TreeItems::Kind;
  const Kind ka = older_.kind(), kb = newer_.kind();
  if (ka == Kind::End && kb == Kind::End) {
    out->reset();
    *found = true;
    return true;
  }
  if (samePages_ && ka == Kind::Subtree && kb == Kind::Subtree && older_.page() == newer_.page() &&
      Shared(older_.page())) {
    return older_.Skip() && newer_.Skip();
  }
  const int c = CompareHeads(older_, newer_);
  if (ka == Kind::Subtree || kb == Kind::Subtree) {
    if (ka == Kind::Subtree && kb == Kind::Subtree) {
      if (c < 0) return older_.Expand();
      if (c > 0) return newer_.Expand();
      return older_.Expand() && newer_.Expand();
    }
    // One subtree against an element (or the end): the subtree must be
    // opened unless the element lies below every key in it.
    if (ka == Kind::Subtree && c <= 0) return older_.Expand();
    if (kb == Kind::Subtree && c >= 0) return newer_.Expand();
  }
  if (c < 0) {
    *out = Difference{older_.key(), older_.element(), std::nullopt};
    *found = true;
    return older_.Skip();
  }
  if (c > 0) {
    *out = Difference{newer_.key(), std::nullopt, newer_.element()};
    *found = true;
    return newer_.Skip();
  }
  const TreeElement a = older_.element(), b = newer_.element();
  if (!Same(a, b)) {
    *out = Difference{a.key, a, b};
    *found = true;
  }
  return older_.Skip() && newer_.Skip();
}

}  // namespace vorn::pagestore
