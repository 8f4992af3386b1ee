// The integrity check: meta pages, free list, then every bucket's tree
// through the shared tree walker, marking each page slot with what holds it;
// slots that nothing holds are leaked.
#include "pagestore/check.h"

#include <deque>

#include "pagestore/bucket.h"
#include "pagestore/db.h"
#include "pagestore/meta_slots.h"
#include "pagestore/page_map.h"
#include "pagestore/page_access.h"
#include "pagestore/platform.h"
#include "pagestore/tree_walk.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

namespace {
using ull = unsigned long long;
}  // namespace

class Checker {
 public:
  Checker(Tx& tx, size_t maxProblems, CheckReport& report, PageMap* map)
      : tx_(tx), maxProblems_(maxProblems), r_(report), map_(map) {}

  void Run() {
    CheckMetas();
    // The newest state as the check itself picks it; the previous one as
    // the transaction reads it.
    const Meta meta =
        previous_
            ? PageAccess::MetaOf(tx_)
            : Meta::Read(metaRecord(PageAccess::Data(tx_) + r_.inUse * PageAccess::PageSize(tx_)));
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
    if (map_) StartMap();
    CheckFreeList(meta.freelist);
    CheckTree(meta.root, meta.sequence);
    FindLeaks();
    if (map_) FinishMap();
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
    // The page map keeps each page's first problem, whatever the bound.
    if (map_ && error.HasPage() && error.page() < map_->pages_.size() &&
        map_->pages_[error.page()].problem == 0) {
      map_->problems_.push_back(error.message());
      map_->pages_[error.page()].problem = static_cast<uint32_t>(map_->problems_.size());
    }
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
  // page: the page it is about when the error does not name one itself.
  void TxProblem(size_t bucket, uint64_t page = kNoPage) {
    Status e = tx_.TakeErr();
    if (e.ok()) return;
    if (!e.HasPage() && page != kNoPage) e = e.OnPage(page);
    Problem(e, bucket);
  }
  std::vector<std::string> PathOf(size_t node) const {
    std::vector<std::string> path;
    for (; node != 0; node = nodes_[node].parent) path.emplace_back(nodes_[node].name.str());
    return {path.rbegin(), path.rend()};
  }

  // --- meta pages -------------------------------------------------------

  void CheckMetas() {
    bool valid[2];
    const MetaSlots slots = ReadMetaSlots(PageAccess::Data(tx_), PageAccess::PageSize(tx_));
    for (int i = 0; i < 2; ++i) {
      const MetaSlot& slot = slots.slot[i];
      CheckedMeta& m = r_.meta[i];
      m.txid_ = slot.meta.txid_;
      m.status = slot.verdict;
      if (m.status.ok() && slot.pageFlags != metaPageFlag) {
        m.status = corruptionf("not a meta page (flags 0x%x)", slot.pageFlags);
      }
      valid[i] = m.status.ok();
      if (!valid[i])
        Problem(pageCorruptionf(uint64_t(i), "meta page: %s", m.status.message().c_str()));
    }
    if (PageAccess::ReadsPrevious(tx_)) {
      // The transaction reads the slot that does not name the newest state.
      previous_ = true;
      r_.inUse = slots.previous >= 0 ? slots.previous : 1 - std::max(slots.newest, 0);
      r_.inUseWhy = "previous state";
      return;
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
        if (map_) MapClaim(id, first, o, bucket);
        continue;
      }
      if (map_) map_->pages_[id].shared = true;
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
    MapHeader(p);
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
    if (!walk.Enter(b, b.RootPage())) return TxProblem(node, isInline ? holder : b.RootPage());
    if (isInline && !walk.path.back().leaf()) {
      Problem(pageCorruptionf(holder, "inline bucket is not a leaf page image (flags 0x%x)",
                              walk.path.back().page.flags),
              node);
      return;
    }
    if (map_ && isInline) inlineNodes_.push_back(node);
    parent_ = kNoPage;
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
          TxProblem(node, parent.id);
          walk.path.pop_back();
          continue;
        case TreeWalk::Child::Refused:  // that child only
          TxProblem(node, ChildOf(parent, i));
          continue;
      }
      const PageRef& page = walk.path.back().page;
      const uint64_t child = page.id;
      if (ByteView first = FirstKey(page); first.present() && !first.Equals(key)) {
        Problem(pageCorruptionf(parent.id, "branch key %u differs from the first key of page %llu",
                                i, ull(child)),
                node);
      }
      parent_ = parent.id;
      parentIndex_ = i;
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
      if (map_ && p.id < map_->pages_.size() && map_->pages_[p.id].bucket == node &&
          map_->pages_[p.id].parent == kNoPage) {
        map_->pages_[p.id].parent = parent_;
        map_->pages_[p.id].index = static_cast<uint16_t>(parentIndex_);
      }
      r_.overflowPages += p.overflow;
      (p.flags & leafPageFlag ? r_.leafPages : r_.branchPages) += 1;
    }
    // The page map's bytes used, counted on the way (page_map.h's
    // PageBytesUsed for pages the walk does not read).
    if (!isInline) MapHeader(p);
    UsedNote used(map_ && !isInline && p.id < map_->pages_.size() ? &map_->pages_[p.id] : nullptr);
    if (!(p.flags & leafPageFlag)) {
      ByteView prev, key;
      uint64_t child;
      for (uint32_t i = 0; i < p.count; ++i) {
        if (!branchElementAt(p.data, p.extent, i, &key, &child)) return;  // told when entered
        used.bytes += branchPageElementSize + key.size();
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
      used.bytes += leafPageElementSize + key.size() + value.size();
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

  // --- the page map (page_map.h) ----------------------------------------

  // Sets a page record's bytes used when the visit of its page ends.
  struct UsedNote {
    explicit UsedNote(PageRecord* r) : record(r) {}
    UsedNote(const UsedNote&) = delete;
    UsedNote& operator=(const UsedNote&) = delete;
    ~UsedNote() {
      if (record) record->bytesUsed = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    }
    PageRecord* record;
    uint64_t bytes = pageHeaderSize;
  };

  // The child id of element i of a branch page, for naming a child the
  // walk refused; kNoPage when the element itself is unreadable.
  static uint64_t ChildOf(const PageRef& branch, uint32_t i) {
    ByteView key;
    uint64_t child;
    return branchElementAt(branch.data, branch.extent, i, &key, &child) ? child : kNoPage;
  }

  // A record per page slot of the file, each with its header as stored.
  void StartMap() {
    const uint64_t n = PageAccess::PageCount(tx_);
    const uint64_t ps = PageAccess::PageSize(tx_);
    const uint8_t* data = PageAccess::Data(tx_);
    map_->pageSize_ = ps;
    map_->txid_ = tx_.ID();
    // A record for every page of the file, filled at once: 10 MB for a
    // 1 GiB file.
    map_->pages_.clear();
    map_->pages_.reserve(n);
    AdviseLargePages(map_->pages_.data(), n * sizeof(PageRecord));
    map_->pages_.assign(n, PageRecord());
    // Headers are read as the walk enters the pages, and at the end for the
    // pages it never entered: a large value's overflow slots are never
    // touched, as check never touches them.
    for (uint64_t id = 0; id < n; ++id) {
      map_->pages_[id].use = id < hwm_ ? PageUse::Unreached : PageUse::Beyond;
    }
    for (uint64_t id = 0; id < 2 && id < n; ++id) {
      map_->pages_[id].use = PageUse::Meta;
      MapHeader(map_->pages_[id], data + id * ps);
    }
  }

  static void MapHeader(PageRecord& r, const uint8_t* page) {
    r.flags = pageFlags(page);
    r.count = pageCount(page);
    r.overflow = pageOverflow(page);
    r.kind = KindOfFlags(r.flags);
  }
  void MapHeader(const PageRef& p) {
    if (!map_ || p.id >= map_->pages_.size()) return;
    PageRecord& r = map_->pages_[p.id];
    r.flags = p.flags;
    r.count = p.count;
    r.overflow = p.overflow;
    r.kind = KindOfFlags(p.flags);
  }

  // Slot id of the page that starts at first, claimed as o.
  void MapClaim(uint64_t id, uint64_t first, Owner o, size_t bucket) {
    PageRecord& r = map_->pages_[id];
    static constexpr PageUse kUse[] = {PageUse::Unreached, PageUse::Meta, PageUse::Freelist,
                                       PageUse::Free, PageUse::Tree};
    r.use = kUse[o];
    if (id != first) {
      r.kind = PageKind::Continuation;
      r.parent = first;
    }
    if (o == kTree && bucket != kNoBucket) r.bucket = static_cast<uint32_t>(bucket);
  }

  // Bytes used, levels, continuations of pages nothing reached, buckets.
  void FinishMap() {
    std::vector<PageRecord>& pages = map_->pages_;
    const uint64_t ps = PageAccess::PageSize(tx_);
    for (uint64_t id = 0; id < pages.size(); ++id) {
      PageRecord& r = pages[id];
      if (r.kind == PageKind::Continuation) continue;
      if (r.use == PageUse::Free || r.use == PageUse::Unreached || r.use == PageUse::Beyond)
        MapHeader(r, PageAccess::Data(tx_) + id * ps);
      const uint64_t slots = std::min<uint64_t>(uint64_t{r.overflow} + 1, pages.size() - id);
      // Tree pages were counted as the walk read them.
      if (r.use != PageUse::Tree || (r.kind != PageKind::Branch && r.kind != PageKind::Leaf))
        r.bytesUsed = PageBytesUsed(PageAccess::Data(tx_) + id * ps, slots * ps);
      const bool loose = r.use == PageUse::Unreached || r.use == PageUse::Beyond;
      if (loose && (r.kind == PageKind::Branch || r.kind == PageKind::Leaf)) {
        // What its header says it spans, as far as nothing else holds it.
        for (uint64_t c = id + 1; c < id + slots && pages[c].use == r.use; ++c) {
          pages[c].kind = PageKind::Continuation;
          pages[c].parent = id;
        }
      }
    }
    // A leaf is level 0; each branch one above its highest child.
    for (uint64_t id = 0; id < pages.size(); ++id) {
      if (pages[id].use != PageUse::Tree || pages[id].kind != PageKind::Leaf) continue;
      uint8_t h = 1;
      for (uint64_t p = pages[id].parent; p < pages.size() && pages[p].level < h && h < 255;
           p = pages[p].parent, ++h) {
        pages[p].level = h;
      }
    }
    map_->buckets_.resize(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) {
      map_->buckets_[i].parent = i == 0 ? kNoBucketIndex : static_cast<uint32_t>(nodes_[i].parent);
      map_->buckets_[i].name = nodes_[i].name.str();
    }
    for (size_t node : inlineNodes_) map_->buckets_[node].isInline = true;
  }

  Tx& tx_;
  size_t maxProblems_;
  CheckReport& r_;
  PageMap* map_;
  bool previous_ = false;
  // The branch page above the page being visited, and its element.
  uint64_t parent_ = kNoPage;
  uint32_t parentIndex_ = 0;
  std::vector<size_t> inlineNodes_;
  uint64_t hwm_ = 0;
  std::vector<uint8_t> owner_;  // an Owner per page slot below the high-water mark
  PageSet seen_;
  std::vector<BucketNode> nodes_;  // every bucket met; 0 is the root
};

Result<CheckReport> Check(DB& db, size_t maxProblems) {
  CheckReport report;
  Status s = db.View([&](Tx& tx) -> Status {
    report = CheckReport();  // a live store may read again on a newer state
    Checker(tx, maxProblems, report, nullptr).Run();
    (void)tx.TakeErr();  // every damage is in the report
    return Status::OK();
  });
  if (!s.ok()) return s;
  return report;
}

void CheckState(Tx& tx, size_t maxProblems, CheckReport& report, PageMap* map) {
  Checker(tx, maxProblems, report, map).Run();
}

}  // namespace vorn::pagestore
