#include "pagestore/salvage.h"

#include <optional>
#include <string_view>
#include <unordered_set>

#include "pagestore/page_access.h"
#include "pagestore/tree_walk.h"

namespace vorn::pagestore {

const char* SalvageSourceName(SalvageSource s) {
  switch (s) {
    case SalvageSource::Newest:
      return "newest";
    case SalvageSource::Previous:
      return "previous";
    case SalvageSource::Orphan:
      return "orphan";
    case SalvageSource::Free:
      return "free";
  }
  return "?";
}

namespace {

using ull = unsigned long long;

// What holds each page slot of the file, as far as the salvage has seen.
enum class Mark : uint8_t { Unseen, Newest, Previous, Claimed, Listed, Orphan };

// A key range of one bucket: [lo, hi), either end open when not has*.
struct Bound {
  std::string lo, hi;
  bool hasLo = false, hasHi = false;

  bool Holds(std::string_view first, std::string_view last) const {
    return (!hasLo || std::string_view(lo) <= first) && (!hasHi || last < std::string_view(hi));
  }
  bool Meets(const Bound& o) const {
    if (hasHi && o.hasLo && std::string_view(hi) <= std::string_view(o.lo)) return false;
    if (o.hasHi && hasLo && std::string_view(o.hi) <= std::string_view(lo)) return false;
    return true;
  }
};

struct Hidden {
  std::vector<std::string> path;
  Bound range;
};

// How one walk treats what it meets.
struct WalkKind {
  SalvageSource source = SalvageSource::Newest;
  txid state = 0;
  bool emit = true;      // hand keys to the sink
  bool problems = true;  // report damage as unreadable pages
  bool fill = false;     // note the ranges damage hides (newest only)
  Mark mark = Mark::Newest;
  // Marking walks: pages that another walk marked so are not entered (a
  // page of both states is the newest state's, with everything below it).
  bool skipNewest = false;
  bool skipMarked = false;  // any mark at all
};

// One bucket of a walk: its tree's path, with each level's key range.
struct Frame {
  Bucket bucket;
  std::vector<std::string> path;
  TreeWalk walk;
  std::vector<Bound> bounds;  // one per step of walk.path
  bool top = false;           // the walk's first bucket (where the range applies)
  bool scanning = false;
  uint32_t element = 0;
  PageSet* seen = nullptr;  // shared by every bucket of the walk
  pgid holder = 0;          // an inline bucket's: the leaf page its header lies on
  std::string last;         // the bucket's last key met, its keys come in order
  bool any = false;
};

class Salvager {
 public:
  Salvager(Tx& tx, const SalvageOptions& options,
           const std::function<bool(const SalvagedKey&)>& sink)
      : tx_(tx),
        options_(options),
        sink_(sink),
        pageSize_(PageAccess::PageSize(tx)),
        pages_(PageAccess::PageCount(tx)),
        marks_(pages_, Mark::Unseen) {}

  Result<SalvageReport> Run();

 private:
  bool Walk(const Bucket& root, const std::vector<std::string>& path, const WalkKind& kind,
            const Bound& range);
  bool Step(std::vector<Frame>& frames, const WalkKind& kind, const Bound& range);
  bool EnterPage(Frame& f, pgid id, const Bound& bound, const WalkKind& kind);
  bool ScanLeaf(std::vector<Frame>& frames, const WalkKind& kind, const Bound& range);
  void Damage(const Frame& f, pgid page, Status why, const Bound& bound, const WalkKind& kind);
  bool Emit(const std::vector<std::string>& path, ByteView key, ByteView value, uint64_t sequence,
            pgid page, const WalkKind& kind);
  void FillFromPrevious(const std::vector<std::string>& path, const Bound& bound);
  void ReadMetas();
  void MarkFreeList(pgid id);
  std::optional<PageRef> ParsedLeaf(pgid id);
  std::optional<pgid> LoneRoot();
  void Orphans();
  void FreeLeaves();
  void SetMark(const PageRef& p, Mark m);
  // Damage met where the salvage goes on anyway (another source's pages).
  void Forget() { (void)tx_.TakeErr(); }

  Tx& tx_;
  const SalvageOptions& options_;
  const std::function<bool(const SalvagedKey&)>& sink_;
  uint64_t pageSize_, pages_;
  std::vector<Mark> marks_;
  std::vector<Hidden> hidden_;
  std::optional<Bucket> previous_;
  pgid freelist_ = pgidNoFreelist;
  std::unordered_set<std::string> given_;  // every key given, with free
  // Path and key of every orphan given: the previous state fills a hidden
  // range only with keys its orphans did not give.
  std::unordered_set<std::string> orphans_;
  SalvageReport report_;
  bool stopped_ = false;
};

void Salvager::SetMark(const PageRef& p, Mark m) {
  const uint64_t slots = std::max<uint64_t>(1, (p.extent + pageSize_ - 1) / pageSize_);
  for (uint64_t i = 0; i < slots && p.id + i < pages_; ++i) {
    if (marks_[p.id + i] == Mark::Unseen || marks_[p.id + i] == Mark::Claimed) marks_[p.id + i] = m;
  }
}

bool Salvager::Emit(const std::vector<std::string>& path, ByteView key, ByteView value,
                    uint64_t sequence, pgid page, const WalkKind& kind) {
  if (!kind.emit || stopped_) return !stopped_;
  if (kind.source == SalvageSource::Orphan || kind.source == SalvageSource::Previous) {
    std::string place;
    for (const std::string& name : path) place += name + '\0';
    place += key.str();
    if (kind.source == SalvageSource::Orphan) {
      orphans_.insert(std::move(place));
    } else if (orphans_.count(place)) {
      return true;
    }
  }
  if (options_.free) {
    // Older data has no bucket it is known to belong to: its keys are
    // told apart by their bytes alone.
    std::string id(key.str());
    if (kind.source == SalvageSource::Free) {
      if (given_.count(id)) return true;
    } else {
      given_.insert(std::move(id));
    }
  }
  SalvagedKey k;
  k.path = &path;
  k.key = key;
  k.value = value;
  k.sequence = sequence;
  k.source = kind.source;
  k.page = page;
  k.txid_ = kind.state;
  ++report_.keys[static_cast<int>(kind.source)];
  if (value.absent()) ++report_.buckets;
  if (!sink_(k)) stopped_ = true;
  return !stopped_;
}

void Salvager::Damage(const Frame& f, pgid page, Status why, const Bound& bound,
                      const WalkKind& kind) {
  if (!kind.problems) return;
  report_.unreadable.push_back({page, why.ok() ? "unreadable" : why.message()});
  if (!kind.fill) return;
  // The walk goes in key order: what it met of this bucket lies below the
  // hidden range, whatever the damaged page's own bound says.
  Bound hidden = bound;
  if (f.any && (!hidden.hasLo || std::string_view(hidden.lo) <= std::string_view(f.last))) {
    hidden.lo = f.last + '\0';
    hidden.hasLo = true;
  }
  hidden_.push_back({f.path, hidden});
}

// The keys of the previous state in a range the newest state cannot read.
void Salvager::FillFromPrevious(const std::vector<std::string>& path, const Bound& bound) {
  if (!previous_ || stopped_) return;
  std::optional<Bucket> b = previous_;
  for (const std::string& name : path) {
    b = b->NestedBucket(ByteView::Of(name));
    if (!b) break;
  }
  Forget();
  if (!b) return;
  WalkKind kind;
  kind.source = SalvageSource::Previous;
  kind.state = report_.previousTxid;
  kind.problems = false;
  kind.mark = Mark::Previous;
  Walk(*b, path, kind, bound);
}

// Enters page id below the top of f's path (or as its root), checking the
// leaf's elements; damage is reported and the page left out.
bool Salvager::EnterPage(Frame& f, pgid id, const Bound& bound, const WalkKind& kind) {
  const bool marked = id < pages_ && marks_[id] != Mark::Unseen;
  if (!f.bucket.inline_bucket() && ((kind.skipMarked && marked) ||
                                    (kind.skipNewest && id < pages_ && marks_[id] == Mark::Newest)))
    return false;
  if (!f.walk.Enter(f.bucket, id)) {
    Damage(f, id, tx_.TakeErr(), bound, kind);
    return false;
  }
  const PageRef& p = f.walk.path.back().page;
  if (p.flags & leafPageFlag) {
    std::string_view previous;
    for (uint32_t i = 0; i < p.count; ++i) {
      uint32_t flags = 0;
      ByteView k, v;
      Status bad;
      if (!leafElementAt(p.data, p.extent, i, &flags, &k, &v)) {
        bad = elementError(p.id, i);
      } else if (i > 0 && k.str() <= previous) {
        bad = corruptionf("page %llu: keys out of order at element %u", ull(p.id), i);
      }
      if (!bad.ok()) {
        f.walk.path.pop_back();
        Damage(f, p.id, bad, bound, kind);
        return false;
      }
      previous = k.str();
    }
  }
  if (!f.bucket.inline_bucket()) {
    SetMark(p, kind.mark);
    ++report_.pagesRead;
  }
  f.bounds.push_back(bound);
  f.scanning = (p.flags & leafPageFlag) != 0;
  f.element = 0;
  return true;
}

// The next element of the leaf on top of the path: a key given, or a
// nested bucket started.
bool Salvager::ScanLeaf(std::vector<Frame>& frames, const WalkKind& kind, const Bound& range) {
  Frame& f = frames.back();
  const PageRef& p = f.walk.path.back().page;
  if (f.element >= p.count) {
    f.scanning = false;
    return true;
  }
  uint32_t flags = 0;
  ByteView k, v;
  leafElementAt(p.data, p.extent, f.element++, &flags, &k, &v);  // checked on entry
  if (f.top && !range.Holds(k.str(), k.str())) return true;
  const pgid page = f.bucket.inline_bucket() ? f.holder : p.id;
  if (!(flags & bucketLeafFlag)) {
    f.last.assign(k.str());
    f.any = true;
    return Emit(f.path, k, v, 0, page, kind);
  }
  std::optional<Bucket> child = PageAccess::OpenBucket(f.bucket, v, p.id);
  if (!child) {
    Bound one{std::string(k.str()), std::string(k.str()) + '\0', true, true};
    Damage(f, page, tx_.TakeErr(), one, kind);
    return true;
  }
  f.last.assign(k.str());
  f.any = true;
  if (!Emit(f.path, k, ByteView(), child->Sequence(), page, kind)) return false;
  std::vector<std::string> path = f.path;
  path.emplace_back(k.str());
  PageSet* seen = f.seen;
  Frame nested{*child, std::move(path), TreeWalk(seen), {}, false, false, 0, seen, page, {}, false};
  frames.push_back(std::move(nested));
  Frame& n = frames.back();
  EnterPage(n, n.bucket.RootPage(), Bound{}, kind);
  return true;
}

bool Salvager::Step(std::vector<Frame>& frames, const WalkKind& kind, const Bound& range) {
  Frame& f = frames.back();
  if (f.walk.path.empty()) {
    frames.pop_back();
    return true;
  }
  if (f.scanning) return ScanLeaf(frames, kind, range);
  PathStep& top = f.walk.path.back();
  if (top.leaf() || top.index >= top.page.count) {
    f.walk.path.pop_back();
    f.bounds.pop_back();
    return true;
  }
  const Bound parent = f.bounds.back();
  const PageRef page = top.page;
  const uint32_t i = top.index++;
  ByteView key, next;
  pgid child = 0, ignored = 0;
  if (!branchElementAt(page.data, page.extent, i, &key, &child)) {
    // The rest of this branch is lost.
    Bound rest = parent;
    top.index = page.count;
    Damage(f, page.id, elementError(page.id, i), rest, kind);
    return true;
  }
  Bound bound = parent;
  if (i > 0) {
    bound.lo = std::string(key.str());
    bound.hasLo = true;
  }
  if (i + 1 < page.count && branchElementAt(page.data, page.extent, i + 1, &next, &ignored)) {
    bound.hi = std::string(next.str());
    bound.hasHi = true;
  }
  if (f.top && !bound.Meets(range)) return true;
  EnterPage(f, child, bound, kind);
  return true;
}

bool Salvager::Walk(const Bucket& root, const std::vector<std::string>& path, const WalkKind& kind,
                    const Bound& range) {
  // One set of entered pages for every bucket of the walk, so that a
  // bucket header naming a page above it ends there.
  std::vector<Frame> frames;
  PageSet seen;
  frames.push_back(Frame{root, path, TreeWalk(&seen), {}, true, false, 0, &seen, 0, {}, false});
  EnterPage(frames.back(), root.RootPage(), range, kind);
  while (!frames.empty() && !stopped_) Step(frames, kind, range);
  return !stopped_;
}

// Both meta records, as they lie in the mapping: the newest state's is the
// transaction's; the other, when it validates and is older, is the
// previous state.
void Salvager::ReadMetas() {
  report_.newestTxid = tx_.ID();
  const uint8_t* data = PageAccess::Data(tx_);
  for (int i = 0; i < 2 && static_cast<uint64_t>(i) < pages_; ++i) {
    const uint8_t* record = metaRecord(data + i * pageSize_);
    if (!validateMeta(record).ok()) continue;
    const Meta m = Meta::Read(record);
    if (m.txid_ == tx_.ID() && m.root == tx_.Root().RootPage()) {
      freelist_ = m.freelist;
    } else if (m.txid_ < tx_.ID() && m.root != 0) {
      previous_ = tx_.BucketFromHeader(m.root, m.sequence, ByteView());
      report_.previousTxid = m.txid_;
    }
  }
  if (pages_ > 0) marks_[0] = Mark::Listed;
  if (pages_ > 1) marks_[1] = Mark::Listed;
}

void Salvager::MarkFreeList(pgid id) {
  PageRef p;
  if (id == pgidNoFreelist || !PageAccess::Page(tx_, id, &p) || !(p.flags & freelistPageFlag)) {
    Forget();
    return;
  }
  SetMark(p, Mark::Listed);
  uint64_t count = p.count, at = freelistIdsOffset;
  if (count == freelistCountEscape) {
    if (at + 8 > p.extent) return;
    count = load<uint64_t>(p.data + at);
    at += 8;
  }
  for (uint64_t i = 0; i < count && at + 8 <= p.extent; ++i, at += 8) {
    const pgid free = load<uint64_t>(p.data + at);
    if (free < pages_ && marks_[free] == Mark::Unseen) marks_[free] = Mark::Listed;
  }
}

// A leaf page found by its position alone: its id as written, its kind,
// and every element within the page, keys ascending.
std::optional<PageRef> Salvager::ParsedLeaf(pgid id) {
  PageRef p;
  if (!PageAccess::Page(tx_, id, &p)) {
    Forget();
    return std::nullopt;
  }
  if (pageId(p.data) != id || p.flags != leafPageFlag || p.count == 0) return std::nullopt;
  std::string_view previous;
  for (uint32_t i = 0; i < p.count; ++i) {
    uint32_t flags = 0;
    ByteView k, v;
    if (!leafElementAt(p.data, p.extent, i, &flags, &k, &v)) return std::nullopt;
    if (i > 0 && k.str() <= previous) return std::nullopt;
    previous = k.str();
  }
  return p;
}

// Without a state: the one tree page that no branch page names as a child
// and no nested bucket header names as its root, when there is exactly
// one, is the root bucket's. Pages whose header and elements parse count.
std::optional<pgid> Salvager::LoneRoot() {
  std::vector<pgid> trees;
  std::unordered_set<pgid> named;
  for (pgid id = 2; id < pages_; ++id) {
    PageRef p;
    if (!PageAccess::Page(tx_, id, &p)) {
      Forget();
      continue;
    }
    if (pageId(p.data) != id || p.count == 0) continue;
    bool sound = true;
    for (uint32_t i = 0; sound && i < p.count; ++i) {
      uint32_t flags = 0;
      ByteView k, v;
      pgid child = 0;
      if (p.flags == branchPageFlag) {
        sound = branchElementAt(p.data, p.extent, i, &k, &child);
        if (sound) named.insert(child);
      } else if (p.flags == leafPageFlag) {
        sound = leafElementAt(p.data, p.extent, i, &flags, &k, &v);
        if (sound && (flags & bucketLeafFlag) && v.size() >= bucketHeaderSize)
          named.insert(bucketRoot(v.data()));
      } else {
        sound = false;
      }
    }
    if (sound) trees.push_back(id);
    id += p.overflow;
  }
  std::optional<pgid> root;
  for (pgid id : trees) {
    if (named.count(id)) continue;
    if (root) return std::nullopt;
    root = id;
  }
  return root;
}

// Leaves no state reaches: nested buckets in them claim their pages first,
// then each leaf left is given where its keys belong.
void Salvager::Orphans() {
  std::vector<pgid> leaves;
  for (pgid id = 2; id < pages_; ++id) {
    if (marks_[id] != Mark::Unseen) continue;
    if (auto p = ParsedLeaf(id)) {
      leaves.push_back(id);
      id += p->overflow;
    }
  }
  WalkKind claim;
  claim.emit = claim.problems = false;
  claim.mark = Mark::Claimed;
  claim.skipMarked = true;
  for (pgid id : leaves) {
    std::optional<PageRef> p = ParsedLeaf(id);
    for (uint32_t i = 0; p && i < p->count; ++i) {
      uint32_t flags = 0;
      ByteView k, v;
      leafElementAt(p->data, p->extent, i, &flags, &k, &v);
      if (!(flags & bucketLeafFlag) || v.size() < bucketHeaderSize) continue;
      const pgid root = bucketRoot(v.data());
      if (root == 0 || root == id) continue;
      Walk(tx_.BucketFromHeader(root, 0, ByteView()), {}, claim, Bound{});
    }
    Forget();
  }
  WalkKind orphan;
  orphan.source = SalvageSource::Orphan;
  orphan.mark = Mark::Orphan;
  for (pgid id : leaves) {
    if (stopped_ || marks_[id] != Mark::Unseen) continue;
    std::optional<PageRef> p = ParsedLeaf(id);
    if (!p) continue;
    uint32_t flags = 0;
    ByteView first, last, v;
    leafElementAt(p->data, p->extent, 0, &flags, &first, &v);
    leafElementAt(p->data, p->extent, p->count - 1u, &flags, &last, &v);
    const Hidden* home = nullptr;
    int homes = 0;
    for (const Hidden& h : hidden_) {
      if (h.range.Holds(first.str(), last.str())) {
        home = &h;
        ++homes;
      }
    }
    std::vector<std::string> path;
    if (homes == 1) {
      path = home->path;
    } else {
      path = {"lost+found", "page " + std::to_string(id)};
    }
    if (path.size() < options_.base.size() ||
        !std::equal(options_.base.begin(), options_.base.end(), path.begin()))
      continue;
    Walk(tx_.BucketFromHeader(id, 0, ByteView()), path, orphan, Bound{});
  }
}

// Leaves of older states: listed free, or reached by the previous state
// alone.
void Salvager::FreeLeaves() {
  WalkKind free;
  free.source = SalvageSource::Free;
  free.problems = false;
  free.mark = Mark::Orphan;
  for (pgid id = 2; id < pages_ && !stopped_; ++id) {
    if (marks_[id] != Mark::Listed && marks_[id] != Mark::Previous) continue;
    std::optional<PageRef> p = ParsedLeaf(id);
    if (!p) continue;
    const std::vector<std::string> path = {"lost+found", "free page " + std::to_string(id)};
    Walk(tx_.BucketFromHeader(id, 0, ByteView()), path, free, Bound{});
    id += p->overflow;
  }
}

Result<SalvageReport> Salvager::Run() {
  ReadMetas();
  if (tx_.stateless()) {
    // No state names a tree: every leaf is an orphan.
    if (!options_.base.empty())
      return Status::InvalidArgument("no bucket is known without a state");
    // What the meta pages would have said is lost with them.
    for (pgid id = 0; id < 2 && id < pages_; ++id) {
      const Status why = validateMeta(metaRecord(PageAccess::Data(tx_) + id * pageSize_));
      report_.unreadable.push_back({id, why.ok() ? "meta page not used" : why.message()});
    }
    if (std::optional<pgid> root = LoneRoot()) {
      // The root bucket's keys at the root, as orphans all the same: no
      // state says they are its.
      WalkKind lone;
      lone.source = SalvageSource::Orphan;
      lone.mark = Mark::Orphan;
      Walk(tx_.BucketFromHeader(*root, 0, ByteView()), {}, lone, Bound{});
    }
    Orphans();
    if (options_.free) FreeLeaves();
    Forget();
    return report_;
  }
  std::optional<Bucket> base = tx_.Root();
  for (const std::string& name : options_.base) {
    base = base->NestedBucket(ByteView::Of(name));
    if (!base) {
      Status s = tx_.TakeErr();
      return s.ok() ? Status::NotFound("bucket " + name + " not found") : s;
    }
  }
  report_.rootSequence = base->Sequence();
  report_.buckets = 1;
  WalkKind newest;
  newest.state = tx_.ID();
  newest.fill = true;
  if (!Walk(*base, options_.base, newest, Bound{})) return report_;

  MarkFreeList(freelist_);
  if (previous_) {
    WalkKind mark;
    mark.emit = mark.problems = false;
    mark.mark = Mark::Previous;
    mark.skipNewest = true;
    Walk(*previous_, {}, mark, Bound{});
    Forget();
  }
  Orphans();
  // The hidden ranges last: leaves of the newest state that damage only
  // cut off come back as orphans, and the older state gives the rest.
  for (size_t i = 0; i < hidden_.size() && !stopped_; ++i) {
    const Hidden h = hidden_[i];
    FillFromPrevious(h.path, h.range);
  }
  if (options_.free && options_.base.empty()) FreeLeaves();
  Forget();
  return report_;
}

}  // namespace

Result<SalvageReport> Salvage(Tx& tx, const SalvageOptions& options,
                              const std::function<bool(const SalvagedKey&)>& sink) {
  Salvager s(tx, options, sink);
  return s.Run();
}

}  // namespace vorn::pagestore
