// The integrity check: meta pages, free list, then every bucket's tree
// through the shared tree walker, marking each page slot with what holds it;
// slots that nothing holds are leaked.
#include "pagestore/check.h"

#include <deque>

#include "pagestore/bucket.h"
#include "pagestore/db.h"
#include "pagestore/page_access.h"
#include "pagestore/tree_walk.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

namespace {
using ull = unsigned long long;
}  // namespace

class Checker {
 public:
  Checker(Tx& tx, size_t maxProblems, CheckReport& report)
      : tx_(tx), maxProblems_(maxProblems), r_(report) {}

  void Run() {
    CheckMetas();
    const Meta meta =
        Meta::Read(metaRecord(PageAccess::Data(tx_) + r_.inUse * PageAccess::PageSize(tx_)));
    r_.highWater = meta.pgid_;
    hwm_ = meta.pgid_;
    if (hwm_ > PageAccess::PageCount(tx_)) {
      Problem(corruptionf("high-water mark %llu beyond the end of the file (%llu pages)", ull(hwm_),
                          ull(PageAccess::PageCount(tx_))));
    }
    if (hwm_ < 2) Problem(corruptionf("high-water mark %llu below the two meta pages", ull(hwm_)));
    owner_.assign(std::min(hwm_, PageAccess::PageCount(tx_)), kNone);
    for (uint64_t i = 0; i < 2 && i < owner_.size(); ++i) owner_[i] = kMeta;
    r_.metaPages = std::min<uint64_t>(2, owner_.size());
    CheckFreeList(meta.freelist);
    CheckTree(meta.root, meta.sequence);
    FindLeaks();
  }

 private:
  enum Owner : uint8_t { kNone, kMeta, kFreeList, kFree, kTree };
  // A bucket met, known by its parent and its name: a path is spelled out
  // only for a problem reported in it, so that queueing a bucket costs the
  // same at any depth.
  struct BucketNode {
    size_t parent;
    ByteView name;
  };
  static constexpr size_t kNoBucket = ~size_t{0};  // outside the bucket tree
  struct PendingBucket {
    ByteView value;  // the bucket header (and inline image) as stored
    uint64_t holder;
    size_t node;
  };

  // --- problems ---------------------------------------------------------

  void Problem(const Status& error, size_t bucket = kNoBucket) {
    ++r_.problemCount;
    if (r_.problems.size() >= maxProblems_) return;
    CheckProblem p;
    p.error = error;
    if (bucket != kNoBucket) {
      p.bucket = PathOf(bucket);
      p.inBucket = true;
    }
    r_.problems.push_back(std::move(p));
  }
  // The damage a store operation recorded on the transaction.
  void TxProblem(size_t bucket) {
    Status e = tx_.TakeErr();
    if (!e.ok()) Problem(e, bucket);
  }
  std::vector<std::string> PathOf(size_t node) const {
    std::vector<std::string> path;
    for (; node != 0; node = nodes_[node].parent) path.emplace_back(nodes_[node].name.str());
    return {path.rbegin(), path.rend()};
  }

  // --- meta pages -------------------------------------------------------

  void CheckMetas() {
    bool valid[2];
    for (int i = 0; i < 2; ++i) {
      const uint8_t* page = PageAccess::Data(tx_) + i * PageAccess::PageSize(tx_);
      const uint8_t* rec = metaRecord(page);
      CheckedMeta& m = r_.meta[i];
      m.txid_ = Meta::Read(rec).txid_;
      m.status = validateMeta(rec);
      if (m.status.ok() && pageFlags(page) != metaPageFlag) {
        m.status = corruptionf("not a meta page (flags 0x%x)", pageFlags(page));
      }
      valid[i] = m.status.ok();
      if (!valid[i])
        Problem(pageCorruptionf(uint64_t(i), "meta page: %s", m.status.message().c_str()));
    }
    // The store's own choice: the higher txid, meta 0 on a tie, the other
    // one when that is invalid.
    const int first = r_.meta[0].txid_ < r_.meta[1].txid_ ? 1 : 0;
    if (valid[first] || !valid[1 - first]) {
      r_.inUse = first;
      r_.inUseWhy = r_.meta[0].txid_ == r_.meta[1].txid_ ? "equal txids" : "higher txid";
    } else {
      r_.inUse = 1 - first;
      r_.inUseWhy = "meta " + std::to_string(first) + " is invalid";
    }
  }

  // --- page ownership ---------------------------------------------------

  static const char* OwnerName(Owner o) {
    switch (o) {
      case kMeta:
        return "a meta page";
      case kFreeList:
        return "the free list";
      case kFree:
        return "free";
      default:
        return "in use";
    }
  }

  // Marks the slots of a page (first..first+overflow) as held by `o`.
  // Yields false when the first slot is past the high-water mark.
  bool Claim(uint64_t first, uint64_t overflow, Owner o, size_t bucket) {
    if (first >= hwm_) {
      Problem(pageCorruptionf(first, "past the high-water mark (%llu)", ull(hwm_)), bucket);
      return false;
    }
    if (overflow >= hwm_ - first) {
      Problem(pageCorruptionf(first, "overflow of %llu pages runs past the high-water mark (%llu)",
                              ull(overflow), ull(hwm_)),
              bucket);
      overflow = hwm_ - first - 1;
    }
    for (uint64_t id = first; id <= first + overflow && id < owner_.size(); ++id) {
      const Owner prev = Owner(owner_[id]);
      if (prev == kNone) {
        owner_[id] = o;
        continue;
      }
      if (prev == o && o == kTree) {
        Problem(pageCorruptionf(id, "reached more than once"), bucket);
      } else if ((prev == kFree) != (o == kFree) && (prev == kTree || o == kTree)) {
        Problem(pageCorruptionf(id, "both free and in use"), bucket);
      } else {
        Problem(pageCorruptionf(id, "both %s and %s", OwnerName(prev), OwnerName(o)), bucket);
      }
    }
    return true;
  }

  void FindLeaks() {
    for (uint64_t id = 0; id < owner_.size(); ++id) {
      if (owner_[id] == kNone) {
        Problem(pageCorruptionf(id, "leaked: neither free nor reached from the root"));
      }
    }
  }

  // --- free list --------------------------------------------------------

  void CheckFreeList(pgid id) {
    if (id == pgidNoFreelist) return;
    PageRef p;
    if (id >= hwm_ || id >= PageAccess::PageCount(tx_)) {
      Problem(pageCorruptionf(id, "free list past the high-water mark (%llu)", ull(hwm_)));
      return;
    }
    if (!PageAccess::Page(tx_, id, &p)) return TxProblem(kNoBucket);
    if (p.flags != freelistPageFlag) {
      Problem(pageCorruptionf(id, "free list page has flags 0x%x", p.flags));
      return;
    }
    Claim(id, p.overflow, kFreeList, kNoBucket);
    r_.freelistPages += 1;
    r_.overflowPages += p.overflow;

    uint64_t count = p.count, off = freelistIdsOffset;
    if (count == freelistCountEscape) {
      count = load<uint64_t>(p.data + off);
      off += 8;
    }
    if (count > (p.extent - off) / 8) {
      Problem(pageCorruptionf(id, "free list of %llu ids runs past its page", ull(count)));
      count = (p.extent - off) / 8;
    }
    bool any = false;
    uint64_t prev = 0;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t free = load<uint64_t>(p.data + off + 8 * i);
      if (free < 2 || free >= hwm_) {
        Problem(pageCorruptionf(id, "free page id %llu out of bounds", ull(free)));
        continue;
      }
      if (any && free == prev) {
        Problem(pageCorruptionf(id, "free page %llu listed twice", ull(free)));
        continue;
      }
      if (any && free < prev) {
        Problem(pageCorruptionf(id, "free list not sorted at %llu", ull(free)));
      }
      any = true;
      prev = free;
      Claim(free, 0, kFree, kNoBucket);
      r_.freePages += 1;
    }
  }

  // --- bucket trees -----------------------------------------------------

  void CheckTree(pgid root, uint64_t sequence) {
    std::deque<PendingBucket> pending;
    nodes_.push_back(BucketNode{0, ByteView()});  // the root bucket
    CheckBucket(tx_.BucketFromHeader(root, sequence, ByteView()), 0, 0, pending);
    while (!pending.empty()) {
      PendingBucket b = pending.front();
      pending.pop_front();
      std::optional<Bucket> nested = PageAccess::OpenBucket(tx_.Root(), b.value, b.holder);
      if (!nested) {
        TxProblem(b.node);
        continue;
      }
      CheckBucket(*nested, b.node, b.holder, pending);
    }
  }

  // Walks one bucket's tree, each page before its children; nested buckets
  // met on its leaves are queued.
  void CheckBucket(const Bucket& b, size_t node, uint64_t holder,
                   std::deque<PendingBucket>& pending) {
    const bool isInline = b.inline_bucket();
    r_.buckets += 1;
    if (isInline) r_.inlineBuckets += 1;
    TreeWalk walk(&seen_);
    ByteView last;  // the last key met in this bucket, in walk order
    if (!walk.Enter(b, b.RootPage())) return TxProblem(node);
    if (isInline && !walk.path.back().leaf()) {
      Problem(pageCorruptionf(holder, "inline bucket is not a leaf page image (flags 0x%x)",
                              walk.path.back().page.flags),
              node);
      return;
    }
    Visit(walk.path.back().page, isInline, holder, node, last, pending);
    while (!walk.path.empty()) {
      PathStep& top = walk.path.back();
      if (top.leaf() || top.index >= top.page.count) {
        walk.path.pop_back();
        continue;
      }
      const uint32_t i = top.index++;
      const PageRef parent = top.page;
      ByteView key;
      switch (walk.EnterChild(b, i, &key)) {
        case TreeWalk::Child::Entered:
          break;
        case TreeWalk::Child::BadElement:  // the rest of this branch is unreadable
          TxProblem(node);
          walk.path.pop_back();
          continue;
        case TreeWalk::Child::Refused:  // that child only
          TxProblem(node);
          continue;
      }
      const PageRef& page = walk.path.back().page;
      const uint64_t child = page.id;
      if (ByteView first = FirstKey(page); first.present() && !first.Equals(key)) {
        Problem(pageCorruptionf(parent.id, "branch key %u differs from the first key of page %llu",
                                i, ull(child)),
                node);
      }
      Visit(page, isInline, holder, node, last, pending);
    }
  }

  // The key of element 0, absent when the page has none or it is damaged.
  static ByteView FirstKey(const PageRef& p) {
    if (p.count == 0) return ByteView();
    ByteView key, value;
    uint32_t flags;
    uint64_t child;
    if (p.flags & leafPageFlag) {
      return leafElementAt(p.data, p.extent, 0, &flags, &key, &value) ? key : ByteView();
    }
    return branchElementAt(p.data, p.extent, 0, &key, &child) ? key : ByteView();
  }

  // A page just entered: its slots, its kind's count, its key order; on a
  // leaf, its keys and nested buckets.
  void Visit(const PageRef& p, bool isInline, uint64_t holder, size_t node, ByteView& last,
             std::deque<PendingBucket>& pending) {
    const uint64_t named = isInline ? holder : p.id;  // the page problems are told against
    const char* where = isInline ? "inline bucket: " : "";
    if (!isInline) {
      Claim(p.id, p.overflow, kTree, node);
      r_.overflowPages += p.overflow;
      (p.flags & leafPageFlag ? r_.leafPages : r_.branchPages) += 1;
    }
    if (!(p.flags & leafPageFlag)) {
      ByteView prev, key;
      uint64_t child;
      for (uint32_t i = 0; i < p.count; ++i) {
        if (!branchElementAt(p.data, p.extent, i, &key, &child)) return;  // told when entered
        if (i > 0 && key.Compare(prev) <= 0) {
          Problem(pageCorruptionf(p.id, "branch key %u not above the key before it", i), node);
        }
        prev = key;
      }
      return;
    }
    for (uint32_t i = 0; i < p.count; ++i) {
      uint32_t flags;
      ByteView key, value;
      if (!leafElementAt(p.data, p.extent, i, &flags, &key, &value)) {
        Problem(pageCorruptionf(named, "%selement %u out of bounds", where, i), node);
        return;
      }
      r_.keys += 1;
      if (last.present() && key.Compare(last) <= 0) {
        Problem(pageCorruptionf(named, "%skey %u not above the key before it", where, i), node);
      }
      last = key;
      if (flags & bucketLeafFlag) {
        nodes_.push_back(BucketNode{node, key});
        pending.push_back(PendingBucket{value, named, nodes_.size() - 1});
      }
    }
  }

  Tx& tx_;
  size_t maxProblems_;
  CheckReport& r_;
  uint64_t hwm_ = 0;
  std::vector<uint8_t> owner_;  // an Owner per page slot below the high-water mark
  PageSet seen_;
  std::vector<BucketNode> nodes_;  // every bucket met; 0 is the root
};

Result<CheckReport> Check(DB& db, size_t maxProblems) {
  CheckReport report;
  Status s = db.View([&](Tx& tx) -> Status {
    report = CheckReport();  // a live store may read again on a newer state
    Checker(tx, maxProblems, report).Run();
    (void)tx.TakeErr();  // every damage is in the report
    return Status::OK();
  });
  if (!s.ok()) return s;
  return report;
}

}  // namespace vorn::pagestore
