// Bucket statistics: a walk over every page of a bucket and of every bucket
// nested in it.
//
// The walk keeps its own stacks (one frame per open bucket, one entry per
// page level) instead of recursing, so buckets may nest as deep as the file
// makes them without exhausting the thread's stack. Each page of the file
// may be entered once per call: a page reached twice means pages shared
// between parents, which would otherwise let a small file multiply the work
// without bound. That set also ends a cycle of buckets: a nested bucket
// whose root is an ancestor's page is a page reached twice.
#include <vector>

#include "pagestore/bucket.h"
#include "pagestore/page_access.h"
#include "pagestore/tree_walk.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {
struct BucketStatsWalk {
  // One bucket being walked.
  struct Frame {
    Bucket bucket;
    TreeWalk walk;          // each step's index: the next child to enter
    BucketStats s;          // this bucket's own figures
    BucketStats sub;        // the sum of its nested buckets' statistics
    bool scanning = false;  // looking through `leaf` for nested buckets
    PageRef leaf;
    uint32_t element = 0;
  };

  Tx* tx;
  PageSet visited;  // shared by every bucket's walk: each page once per call
  std::vector<Frame> frames;

  bool run(const Bucket& b, BucketStats* out);
  bool startBucket(const Bucket& b);
  bool enter(Frame& f, uint64_t id);
  bool counted(Frame& f);
  bool count(Frame& f, const PageRef& p);
  bool step();  // one unit of work on the top frame
  bool scan(Frame& f);
  void finish();
  BucketStats result;
};

bool BucketStatsWalk::startBucket(const Bucket& b) {
  Frame f{b, TreeWalk(&visited), {}, {}, false, {}, 0};
  f.s.BucketN = 1;
  if (b.inline_bucket()) f.s.InlineBucketN = 1;
  frames.push_back(std::move(f));
  return enter(frames.back(), b.RootPage());
}

// Enters one page, leaving it on the path so that its children (branch) or
// nested buckets (leaf) are taken next, and counts it.
bool BucketStatsWalk::enter(Frame& f, uint64_t id) {
  return f.walk.Enter(f.bucket, id) && counted(f);
}

// Counts the page just entered, on top of the path.
bool BucketStatsWalk::counted(Frame& f) {
  const size_t depth = f.walk.path.size();  // levels down to this page, itself included
  if (f.s.Depth < static_cast<int64_t>(depth)) f.s.Depth = static_cast<int64_t>(depth);
  return count(f, f.walk.path.back().page);
}

bool BucketStatsWalk::count(Frame& f, const PageRef& p) {
  BucketStats& s = f.s;
  if (p.flags & leafPageFlag) {
    s.KeyN += p.count;
    int64_t used = pageHeaderSize;
    if (p.count > 0) {
      // The last element's data ends where the page's used bytes end.
      uint32_t last = p.count - 1u, flags;
      ByteView k, v;
      if (!leafElementAt(p.data, p.extent, last, &flags, &k, &v)) {
        return PageAccess::Fail(*tx, elementError(p.id, last));
      }
      used = static_cast<int64_t>((k.data() + k.size() + v.size()) - p.data);
    }
    if (f.bucket.inline_bucket()) {
      s.InlineBucketInuse += used;
    } else {
      s.LeafPageN += 1;
      s.LeafInuse += used;
      s.LeafOverflowN += p.overflow;
      f.scanning = true;
      f.leaf = p;
      f.element = 0;
    }
    return true;
  }
  // A branch with at least one element: TreeWalk::Enter let nothing else by.
  uint32_t last = p.count - 1u;
  ByteView k;
  uint64_t child;
  if (!branchElementAt(p.data, p.extent, last, &k, &child)) {
    return PageAccess::Fail(*tx, elementError(p.id, last));
  }
  s.BranchPageN += 1;
  s.BranchInuse += static_cast<int64_t>((k.data() + k.size()) - p.data);
  s.BranchOverflowN += p.overflow;
  return true;
}

bool BucketStatsWalk::scan(Frame& f) {
  while (f.element < f.leaf.count) {
    uint32_t i = f.element++;
    uint32_t flags;
    ByteView k, v;
    if (!leafElementAt(f.leaf.data, f.leaf.extent, i, &flags, &k, &v)) {
      return PageAccess::Fail(*tx, elementError(f.leaf.id, i));
    }
    if (!(flags & bucketLeafFlag)) continue;
    std::optional<Bucket> child = PageAccess::OpenBucket(f.bucket, v, f.leaf.id);
    if (!child) return false;
    return startBucket(*child);  // f may move: return at once
  }
  f.scanning = false;
  return true;
}

// Completes the top bucket's record and hands it to its parent.
void BucketStatsWalk::finish() {
  Frame& f = frames.back();
  BucketStats s = f.s;
  const int64_t ps = static_cast<int64_t>(PageAccess::PageSize(*tx));
  s.BranchAlloc = (s.BranchPageN + s.BranchOverflowN) * ps;
  s.LeafAlloc = (s.LeafPageN + s.LeafOverflowN) * ps;
  s.Depth += f.sub.Depth;
  s.Add(f.sub);
  frames.pop_back();
  if (frames.empty()) {
    result = s;
  } else {
    frames.back().sub.Add(s);
  }
}

bool BucketStatsWalk::step() {
  Frame& f = frames.back();
  if (f.scanning) return scan(f);
  std::vector<PathStep>& path = f.walk.path;
  if (path.empty()) {
    finish();
    return true;
  }
  PathStep& top = path.back();
  if (top.leaf() || top.index >= top.page.count) {
    path.pop_back();
    return true;
  }
  if (f.walk.EnterChild(f.bucket, top.index++) != TreeWalk::Child::Entered) return false;
  return counted(f);
}

bool BucketStatsWalk::run(const Bucket& b, BucketStats* out) {
  if (!startBucket(b)) return false;
  while (!frames.empty()) {
    if (!step()) return false;
  }
  *out = result;
  return true;
}

BucketStats Bucket::Stats() const {
  requireOpen();
  BucketStatsWalk walk{tx_, {}, {}, {}};
  BucketStats out;
  if (!walk.run(*this, &out)) return BucketStats{};
  return out;
}

}  // namespace vorn::pagestore
