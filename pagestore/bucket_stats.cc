// Bucket statistics: a walk over every page of a bucket and of every bucket
// nested in it.
//
// The walk keeps its own stacks (one frame per open bucket, one entry per
// page level) instead of recursing, so a damaged file can make it fail but
// never exhaust the thread's stack. Each page of the file may be entered
// once per call: a page reached twice means pages shared between parents,
// which would otherwise let a small file multiply the work without bound.
#include <memory>
#include <unordered_map>
#include <vector>

#include "pagestore/bucket.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {
namespace {

using ull = unsigned long long;
constexpr size_t maxTreeDepth = 64;
constexpr size_t maxBucketNesting = 1000;

// A set of page ids, kept as bitmap chunks created on first use so that its
// size follows the pages visited, not the size of the file.
class PageSet {
 public:
  // False when id was already in the set.
  bool insert(uint64_t id) {
    auto& chunk = chunks_[id >> kChunkBits];
    if (!chunk) chunk = std::make_unique<uint64_t[]>(kChunkWords);
    uint64_t bit = id & ((uint64_t{1} << kChunkBits) - 1);
    uint64_t& word = chunk[bit / 64];
    uint64_t mask = uint64_t{1} << (bit % 64);
    if (word & mask) return false;
    word |= mask;
    return true;
  }

 private:
  static constexpr unsigned kChunkBits = 15;
  static constexpr size_t kChunkWords = (size_t{1} << kChunkBits) / 64;
  std::unordered_map<uint64_t, std::unique_ptr<uint64_t[]>> chunks_;
};

}  // namespace

struct BucketStatsWalk {
  // One page on the current path of a bucket's tree.
  struct Level {
    PageRef page;
    uint32_t depth = 0;
    uint32_t nextChild = 0;  // branch: the next child to enter
  };
  // One bucket being walked.
  struct Frame {
    Bucket bucket;
    BucketStats s;    // this bucket's own figures
    BucketStats sub;  // the sum of its nested buckets' statistics
    std::vector<Level> path;
    bool scanning = false;  // looking through `leaf` for nested buckets
    PageRef leaf;
    uint32_t element = 0;
  };

  Tx* tx;
  PageSet visited;
  std::vector<Frame> frames;

  bool run(const Bucket& b, BucketStats* out);
  bool startBucket(const Bucket& b);
  bool enter(Frame& f, uint64_t id, uint32_t depth);
  bool step();  // one unit of work on the top frame
  bool scan(Frame& f);
  void finish();
  BucketStats result;
};

bool BucketStatsWalk::startBucket(const Bucket& b) {
  Frame f;
  f.bucket = b;
  f.s.BucketN = 1;
  if (b.inline_page_ != nullptr) f.s.InlineBucketN = 1;
  frames.push_back(std::move(f));
  return enter(frames.back(), b.root_, 0);
}

// Visits one page: counts it, then leaves it on the path so that its
// children (branch) or nested buckets (leaf) are taken next.
bool BucketStatsWalk::enter(Frame& f, uint64_t id, uint32_t depth) {
  const bool isInline = f.bucket.inline_page_ != nullptr;
  if (f.path.size() >= maxTreeDepth) {
    return tx->fail(errorf("page %llu: tree deeper than %zu levels", ull(id), maxTreeDepth));
  }
  for (const Level& l : f.path) {
    if (l.page.id == id) return tx->fail(errorf("page %llu: cycle in the tree", ull(id)));
  }
  PageRef p;
  if (!f.bucket.pageNode(id, &p)) return false;
  if (!isInline && !visited.insert(id)) {
    return tx->fail(errorf("page %llu: reached more than once", ull(id)));
  }

  BucketStats& s = f.s;
  if (p.flags & leafPageFlag) {
    s.KeyN += p.count;
    int64_t used = pageHeaderSize;
    if (p.count > 0) {
      // The last element's data ends where the page's used bytes end.
      uint32_t last = p.count - 1u, flags;
      ByteView k, v;
      if (!leafElementAt(p.data, p.extent, last, &flags, &k, &v)) {
        return tx->fail(elementError(id, last));
      }
      used = static_cast<int64_t>((k.data() + k.size() + v.size()) - p.data);
    }
    if (isInline) {
      s.InlineBucketInuse += used;
    } else {
      s.LeafPageN += 1;
      s.LeafInuse += used;
      s.LeafOverflowN += p.overflow;
      f.scanning = true;
      f.leaf = p;
      f.element = 0;
    }
  } else if (p.flags & branchPageFlag) {
    if (p.count == 0) return tx->fail(errorf("page %llu: branch page has no elements", ull(id)));
    uint32_t last = p.count - 1u;
    ByteView k;
    uint64_t child;
    if (!branchElementAt(p.data, p.extent, last, &k, &child)) {
      return tx->fail(elementError(id, last));
    }
    s.BranchPageN += 1;
    s.BranchInuse += static_cast<int64_t>((k.data() + k.size()) - p.data);
    s.BranchOverflowN += p.overflow;
  } else {
    return tx->fail(errorf("invalid page type: %llu: %x", ull(pageId(p.data)), p.flags));
  }
  if (s.Depth < int64_t{depth} + 1) s.Depth = int64_t{depth} + 1;
  f.path.push_back(Level{p, depth, 0});
  return true;
}

// Looks through the current leaf for the next nested bucket and starts
// walking it; ends the scan at the leaf's last element.
bool BucketStatsWalk::scan(Frame& f) {
  while (f.element < f.leaf.count) {
    uint32_t i = f.element++;
    uint32_t flags;
    ByteView k, v;
    if (!leafElementAt(f.leaf.data, f.leaf.extent, i, &flags, &k, &v)) {
      return tx->fail(elementError(f.leaf.id, i));
    }
    if (!(flags & bucketLeafFlag)) continue;
    if (frames.size() >= maxBucketNesting) {
      return tx->fail(errorf("page %llu: buckets nested deeper than %zu levels", ull(f.leaf.id),
                             maxBucketNesting));
    }
    std::optional<Bucket> child = f.bucket.openBucket(v, f.leaf.id);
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
  const int64_t ps = static_cast<int64_t>(tx->pageSize_);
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
  if (f.path.empty()) {
    finish();
    return true;
  }
  Level& top = f.path.back();
  if ((top.page.flags & leafPageFlag) || top.nextChild >= top.page.count) {
    f.path.pop_back();
    return true;
  }
  uint32_t i = top.nextChild++;
  ByteView k;
  uint64_t child;
  if (!branchElementAt(top.page.data, top.page.extent, i, &k, &child)) {
    return tx->fail(elementError(top.page.id, i));
  }
  return enter(f, child, top.depth + 1);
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
