// The space walk: every bucket's tree, each page before its children and a
// nested bucket walked where its parent's leaf names it, with stacks of its
// own (one frame per open bucket) so that nesting may go as deep as the
// file makes it. All walks share one PageSet, so no page is entered twice.
#include "pagestore/space.h"

#include <algorithm>

#include "pagestore/bucket.h"
#include "pagestore/page_access.h"
#include "pagestore/tree_walk.h"
#include "pagestore/tree_writer.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

namespace {

using ull = unsigned long long;

// The last page met on one level of a bucket's tree.
struct LevelEnd {
  uint64_t id = 0;
  uint64_t slots = 0;
};

class SpaceWalk {
 public:
  SpaceWalk(Tx& tx, SpaceReport& r)
      : tx_(tx),
        r_(r),
        ps_(PageAccess::PageSize(tx)),
        counter_(static_cast<uint32_t>(ps_), nullptr) {}

  // False only when the walk cannot go on (the file shrank under it; the
  // error stays on tx). Damage is noted in the report and walked past.
  bool Run(const Bucket& root) {
    r_.buckets.push_back(SpaceBucket{});
    if (!Start(root, 0, 0)) return false;
    while (!frames_.empty()) {
      if (!Step()) return false;
    }
    if (counting_) r_.compactedBytes = counter_.size();
    return true;
  }

 private:
  struct Frame {
    Bucket bucket;
    TreeWalk walk;
    size_t rec;                  // its record in r_.buckets
    uint64_t holder;             // the leaf holding its header
    std::vector<LevelEnd> ends;  // per level of its tree
    bool scanning = false;       // looking through `leaf` for nested buckets
    PageRef leaf;
    uint32_t element = 0;
  };

  SpaceBucket& Rec(const Frame& f) { return r_.buckets[f.rec]; }

  bool Start(const Bucket& b, size_t rec, uint64_t holder) {
    SpaceBucket& s = r_.buckets[rec];
    s.isInline = b.inline_bucket();
    if (s.isInline) s.usedBytes = s.allocBytes = bucketHeaderSize + b.InlinePage().size();
    frames_.push_back(Frame{b, TreeWalk(&seen_), rec, holder, {}, false, {}, 0});
    Frame& f = frames_.back();
    if (!f.walk.Enter(f.bucket, b.RootPage())) {
      return Damaged(s.isInline ? holder : b.RootPage(), rec);
    }
    return Count(f);
  }

  // Notes the damage just recorded on tx, about `page` of bucket rec, and
  // says whether the walk may go on past it: not when the file shrank,
  // after which nothing read holds. The compacted size is then unknown.
  bool Damaged(uint64_t page, size_t rec) {
    if (tx_.Shrank()) return false;
    Status error = tx_.TakeErr();
    counting_ = false;
    r_.damageCount += 1;
    if (r_.damage.size() < maxSpaceDamage) r_.damage.push_back(SpaceDamage{error, page, rec});
    return true;
  }

  // The counting writer's steps fail only on calls out of order, which the
  // walk does not make; should one, the size is not known.
  void Feed(const Status& s) {
    if (!s.ok()) counting_ = false;
  }

  // Counts the page just entered, on top of the path; a page whose
  // elements run past it is left out, and so is everything below it.
  bool Count(Frame& f) {
    const PageRef& p = f.walk.path.back().page;
    uint64_t used = 0;
    if (!UsedBytes(p, &used)) {
      const uint64_t id = Rec(f).isInline ? f.holder : p.id;
      f.walk.path.pop_back();
      return Damaged(id, f.rec);
    }
    const size_t level = f.walk.path.size() - 1;
    SpaceBucket& s = Rec(f);
    s.depth = std::max<uint32_t>(s.depth, static_cast<uint32_t>(level + 1));
    if (p.flags & leafPageFlag) {
      s.keys += p.count;
      f.scanning = true;
      f.leaf = p;
      f.element = 0;
    }
    if (s.isInline) return true;
    (p.flags & leafPageFlag ? s.leafPages : s.branchPages) += 1;
    s.overflowPages += p.overflow;
    s.usedBytes += used;
    s.allocBytes += (uint64_t{p.overflow} + 1) * ps_;
    if (f.ends.size() <= level) f.ends.resize(level + 1);
    LevelEnd& end = f.ends[level];
    if (end.slots != 0 && end.id + end.slots != p.id) s.nonSequential += 1;
    end = LevelEnd{p.id, uint64_t{p.overflow} + 1};
    return true;
  }

  // Header, elements, keys (and values) up to the end of the last element's
  // data, where a page as the store writes it stops using bytes.
  bool UsedBytes(const PageRef& p, uint64_t* used) {
    *used = pageHeaderSize;
    if (p.count == 0) return true;
    const uint32_t last = p.count - 1u;
    ByteView k, v;
    if (p.flags & leafPageFlag) {
      uint32_t flags;
      if (!leafElementAt(p.data, p.extent, last, &flags, &k, &v)) {
        return PageAccess::Fail(tx_, elementError(p.id, last));
      }
    } else {
      uint64_t child;
      if (!branchElementAt(p.data, p.extent, last, &k, &child)) {
        return PageAccess::Fail(tx_, elementError(p.id, last));
      }
    }
    *used = static_cast<uint64_t>((k.data() + k.size() + v.size()) - p.data);
    return true;
  }

  // Goes on through the leaf's elements: counts those whose data runs into
  // the page's overflow slots, hands each to the counting writer by its
  // sizes (the elements come in key order, leaf after leaf), and starts the
  // walk of the next nested bucket met.
  bool Scan(Frame& f) {
    const uint64_t leafId = Rec(f).isInline ? f.holder : f.leaf.id;
    while (f.element < f.leaf.count) {
      const uint32_t i = f.element++;
      uint32_t flags;
      ByteView k, v;
      if (!leafElementAt(f.leaf.data, f.leaf.extent, i, &flags, &k, &v)) {
        f.scanning = false;
        (void)PageAccess::Fail(tx_, elementError(f.leaf.id, i));
        return Damaged(leafId, f.rec);
      }
      if (!Rec(f).isInline && f.leaf.overflow > 0 &&
          static_cast<uint64_t>((v.data() + v.size()) - f.leaf.data) > ps_) {
        Rec(f).overflowValues += 1;
      }
      if (!(flags & bucketLeafFlag)) {
        if (counting_) {
          Feed(counter_.PutSized(static_cast<uint32_t>(k.size()), static_cast<uint32_t>(v.size())));
        }
        continue;
      }
      std::optional<Bucket> child = PageAccess::OpenBucket(f.bucket, v, f.leaf.id);
      if (!child) {
        if (!Damaged(leafId, f.rec)) return false;
        continue;
      }
      if (counting_) Feed(counter_.BeginBucketSized(static_cast<uint32_t>(k.size())));
      SpaceBucket rec;
      rec.name = std::string(k.str());
      rec.parent = f.rec;
      rec.level = Rec(f).level + 1;
      r_.buckets.push_back(std::move(rec));
      return Start(*child, r_.buckets.size() - 1, leafId);  // f may move: return at once
    }
    f.scanning = false;
    return true;
  }

  // The top bucket is done: its totals, and its share of its parent's.
  void Finish() {
    const size_t rec = frames_.back().rec;
    const uint64_t sequence = frames_.back().bucket.Sequence();
    frames_.pop_back();
    if (counting_) {
      Feed(rec == 0 ? counter_.Finish(sequence, tx_.ID()) : counter_.EndBucket(sequence));
    }
    SpaceBucket& s = r_.buckets[rec];
    s.totalAllocBytes += s.allocBytes;
    s.totalKeys += s.keys;
    s.totalBuckets += 1;
    if (rec == 0) return;
    SpaceBucket& parent = r_.buckets[s.parent];
    // An inline bucket's bytes lie on its parent's leaf, counted there.
    parent.totalAllocBytes += s.totalAllocBytes - (s.isInline ? s.allocBytes : 0);
    parent.totalKeys += s.totalKeys;
    parent.totalBuckets += s.totalBuckets;
  }

  bool Step() {
    Frame& f = frames_.back();
    if (f.scanning) return Scan(f);
    std::vector<PathStep>& path = f.walk.path;
    if (path.empty()) {
      Finish();
      return true;
    }
    PathStep& top = path.back();
    if (top.leaf() || top.index >= top.page.count) {
      path.pop_back();
      return true;
    }
    const uint32_t index = top.index++;
    const PageRef branch = top.page;  // the path may grow
    switch (f.walk.EnterChild(f.bucket, index)) {
      case TreeWalk::Child::Entered:
        return Count(f);
      case TreeWalk::Child::BadElement:
        return Damaged(branch.id, f.rec);
      case TreeWalk::Child::Refused:
        break;
    }
    ByteView key;
    uint64_t child = branch.id;
    (void)branchElementAt(branch.data, branch.extent, index, &key, &child);
    return Damaged(child, f.rec);
  }

  Tx& tx_;
  SpaceReport& r_;
  const uint64_t ps_;
  PageSet seen_;
  std::vector<Frame> frames_;
  // The compacting writer in its counting mode, fed as the leaves are
  // walked; it stops at the first damage.
  TreeWriter counter_;
  bool counting_ = true;
};

// The free list's own pages and the ids it lists.
class FreeListReader {
 public:
  FreeListReader(Tx& tx, SpaceReport& r) : tx_(tx), r_(r) {}

  Status Read(pgid id) {
    if (id == pgidNoFreelist) return Status::OK();
    if (id < 2 || id >= r_.highWater) {
      return corruptionf("page %llu: free list past the high-water mark (%llu)", ull(id),
                         ull(r_.highWater));
    }
    PageRef p;
    if (!PageAccess::Page(tx_, id, &p)) return tx_.err();
    if (p.flags != freelistPageFlag) {
      return corruptionf("page %llu: free list page has flags 0x%x", ull(id), p.flags);
    }
    r_.freelistPages = uint64_t{p.overflow} + 1;
    uint64_t count = p.count, off = freelistIdsOffset;
    if (count == freelistCountEscape) {
      if (off + 8 > p.extent)
        return corruptionf("page %llu: free list count past its page", ull(id));
      count = load<uint64_t>(p.data + off);
      off += 8;
    }
    if (count > (p.extent - off) / 8) {
      return corruptionf("page %llu: free list of %llu ids runs past its page", ull(id),
                         ull(count));
    }
    return Runs(id, p.data + off, count);
  }

 private:
  // Runs of consecutive ids, read in place when the list is sorted (as the
  // store writes it), else from a sorted copy.
  Status Runs(pgid page, const uint8_t* ids, uint64_t count) {
    bool sorted = true;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t free = load<uint64_t>(ids + 8 * i);
      if (free < 2 || free >= r_.highWater) {
        return corruptionf("page %llu: free page id %llu out of bounds", ull(page), ull(free));
      }
      if (i > 0 && free <= load<uint64_t>(ids + 8 * (i - 1))) sorted = false;
    }
    if (sorted) {
      for (uint64_t i = 0; i < count; ++i) Add(load<uint64_t>(ids + 8 * i));
    } else {
      std::vector<uint64_t> copy(count);
      for (uint64_t i = 0; i < count; ++i) copy[i] = load<uint64_t>(ids + 8 * i);
      std::sort(copy.begin(), copy.end());
      copy.erase(std::unique(copy.begin(), copy.end()), copy.end());
      for (uint64_t id : copy) Add(id);
    }
    SpaceFreeList& f = r_.freeList;
    if (f.pages > 0 && last_ == r_.highWater - 1) f.tailPages = run_;
    return Status::OK();
  }

  void Add(uint64_t id) {
    SpaceFreeList& f = r_.freeList;
    if (f.pages == 0 || id != last_ + 1) {
      f.runs += 1;
      run_ = 0;
    }
    run_ += 1;
    f.longestRun = std::max(f.longestRun, run_);
    f.pages += 1;
    last_ = id;
  }

  Tx& tx_;
  SpaceReport& r_;
  uint64_t last_ = 0, run_ = 0;
};

// The file's slots by what holds them, from the buckets' own figures.
void TallyPages(SpaceReport& r, uint64_t filePages) {
  r.metaPages = 2;
  for (const SpaceBucket& b : r.buckets) {
    if (b.isInline) continue;
    r.branchPages += b.branchPages;
    r.leafPages += b.leafPages;
    r.overflowPages += b.overflowPages;
    r.treeUsedBytes += b.usedBytes;
    r.treeAllocBytes += b.allocBytes;
  }
  r.freePages = r.freeList.pages;
  const uint64_t held =
      r.metaPages + r.freelistPages + r.branchPages + r.leafPages + r.overflowPages + r.freePages;
  r.unreachablePages = r.highWater > held ? r.highWater - held : 0;
  r.pastHighWater = filePages > r.highWater ? filePages - r.highWater : 0;
}

}  // namespace

std::vector<std::string> SpaceReport::PathOf(size_t i) const {
  std::vector<std::string> path;
  for (; i != 0; i = buckets[i].parent) path.push_back(buckets[i].name);
  return {path.rbegin(), path.rend()};
}

bool SpaceReport::IsBelow(size_t i, size_t top) const {
  for (;; i = buckets[i].parent) {
    if (i == top) return true;
    if (i == 0) return false;
  }
}

Result<SpaceReport> MeasureSpace(Tx& tx) {
  SpaceReport r;
  const Meta& meta = PageAccess::MetaOf(tx);
  r.txid_ = meta.txid_;
  r.fileBytes = PageAccess::FileLength(tx);
  r.pageSize = PageAccess::PageSize(tx);
  r.highWater = meta.pgid_;
  if (r.highWater > PageAccess::PageCount(tx)) {
    return corruptionf("high-water mark %llu beyond the end of the file (%llu pages)",
                       ull(r.highWater), ull(PageAccess::PageCount(tx)));
  }
  if (Status s = FreeListReader(tx, r).Read(meta.freelist); !s.ok()) {
    if (tx.Shrank()) return tx.err();
    (void)tx.TakeErr();  // the error is s
    r.freeList = SpaceFreeList{};
    r.freeListDamaged = true;
    r.damageCount += 1;
    r.damage.push_back(SpaceDamage{s, meta.freelist, std::nullopt});
  }
  if (!SpaceWalk(tx, r).Run(tx.Root())) return tx.err();
  TallyPages(r, PageAccess::PageCount(tx));
  return r;
}

}  // namespace vorn::pagestore
