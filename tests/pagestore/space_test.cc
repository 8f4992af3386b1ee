// The space measure against what the format writer says it laid out: each
// bucket's pages, bytes, keys and depth from the writer's own record of it,
// the file's pages from its page lists, the free list from the ids a test
// puts there.
#include <algorithm>
#include <functional>
#include <numeric>

#include "pagestore/page.h"
#include "pagestore/space.h"
#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

Result<SpaceReport> Measure(const std::string& bytes) {
  TempDir dir;
  auto db = OpenBytes(dir, bytes);
  if (!db.ok()) return db.status();
  SpaceReport out;
  Status s = (*db)->View([&](Tx& tx) {
    Result<SpaceReport> r = MeasureSpace(tx);
    if (r.ok()) out = std::move(*r);
    return r.status();
  });
  if (!s.ok()) return s;
  return out;
}

std::string Joined(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& name : path) out += (out.empty() ? "" : "/") + name;
  return out;
}

std::string Bytes(size_t n, char c) { return std::string(n, c); }

// The bytes of an inline bucket's value: header, page header, elements,
// keys and values.
uint64_t InlineValueSize(const std::vector<std::pair<std::string, std::string>>& kv) {
  uint64_t n = bucketHeaderSize + pageHeaderSize;
  for (const auto& [k, v] : kv) n += leafPageElementSize + k.size() + v.size();
  return n;
}

// Every bucket with pages matches the writer's record of it, every figure;
// the file's figures match its page lists.
void ExpectWriterFigures(const ts::Image& img, const SpaceReport& r) {
  const uint64_t ps = img.layout.page_size;
  uint64_t overflow = 0;
  for (const auto& [path, pages] : img.layout.bucket_pages) overflow += pages.overflow_slots;
  EXPECT_EQ(r.highWater, img.layout.page_count);
  EXPECT_EQ(r.fileBytes, img.bytes.size());
  EXPECT_EQ(r.pageSize, ps);
  EXPECT_EQ(r.metaPages, 2u);
  EXPECT_EQ(r.freelistPages, 1u);
  EXPECT_EQ(r.branchPages, img.layout.branch_pages.size());
  EXPECT_EQ(r.leafPages, img.layout.leaf_pages.size());
  EXPECT_EQ(r.overflowPages, overflow);
  EXPECT_EQ(r.metaPages + r.freelistPages + r.branchPages + r.leafPages + r.overflowPages +
                r.freePages + r.unreachablePages,
            r.highWater);

  uint64_t paged = 0, inlined = 0, used = 0;
  for (size_t i = 0; i < r.buckets.size(); ++i) {
    const SpaceBucket& b = r.buckets[i];
    const std::string path = Joined(r.PathOf(i));
    SCOPED_TRACE("bucket " + path);
    if (b.isInline) {
      ++inlined;
      EXPECT_EQ(b.branchPages + b.leafPages + b.overflowPages, 0u);
      EXPECT_EQ(b.depth, 1u);
      continue;
    }
    ++paged;
    auto it = img.layout.bucket_pages.find(path);
    ASSERT_NE(it, img.layout.bucket_pages.end());
    const ts::BucketPages& want = it->second;
    EXPECT_EQ(b.branchPages, want.branch_pages);
    EXPECT_EQ(b.leafPages, want.leaf_pages);
    EXPECT_EQ(b.overflowPages, want.overflow_slots);
    EXPECT_EQ(b.usedBytes, want.used_bytes);
    EXPECT_EQ(b.allocBytes, (want.branch_pages + want.leaf_pages + want.overflow_slots) * ps);
    EXPECT_EQ(b.keys, want.keys);
    EXPECT_EQ(b.depth, want.depth);
    EXPECT_EQ(b.overflowValues, want.overflow_values);
    EXPECT_EQ(b.nonSequential, 0u) << "the writer lays each level out in order";
    used += b.usedBytes;
  }
  // Each bucket comes before those below it, which follow it in one run.
  for (size_t i = 0; i < r.buckets.size(); ++i) {
    for (size_t j = 0; j < r.buckets.size(); ++j) {
      EXPECT_EQ(r.IsBelow(j, i), j >= i && j < i + r.buckets[i].totalBuckets) << i << " " << j;
    }
  }
  EXPECT_EQ(paged, img.layout.bucket_pages.size());
  EXPECT_EQ(inlined, img.layout.inline_buckets.size());
  EXPECT_EQ(r.treeUsedBytes, used);
  EXPECT_EQ(r.treeAllocBytes, (r.branchPages + r.leafPages + r.overflowPages) * ps);
}

const SpaceBucket* Find(const SpaceReport& r, const std::string& path) {
  for (size_t i = 0; i < r.buckets.size(); ++i) {
    if (Joined(r.PathOf(i)) == path) return &r.buckets[i];
  }
  return nullptr;
}

// A root with half-full leaves, an overflow value, inline buckets and a
// nested bucket of several levels with a paged and an inline bucket in it.
ts::BucketSpec Mixed() {
  ts::BucketSpec half;
  half.NeverInline().MaxKeysPerLeaf(10);
  for (int i = 0; i < 45; ++i) half.Put("k" + std::to_string(100 + i), Bytes(150, 'h'));
  ts::BucketSpec big;
  big.NeverInline().Put("a", "small").Put("blob", Bytes(10000, 'b')).Put("c", Bytes(5000, 'c'));
  ts::BucketSpec tiny;
  tiny.Put("x", "1").Put("yy", "22");
  ts::BucketSpec deep;
  deep.MaxKeysPerLeaf(3).MaxKeysPerBranch(2);
  for (int i = 0; i < 20; ++i) deep.Put("d" + std::to_string(10 + i), Bytes(40, 'd'));
  ts::BucketSpec inner;
  inner.NeverInline().Put("i", "v");
  deep.Nest("inner", std::move(inner)).Nest("tiny", tiny);
  ts::BucketSpec root;
  root.Nest("half", std::move(half))
      .Nest("big", std::move(big))
      .Nest("tiny", std::move(tiny))
      .Nest("deep", std::move(deep))
      .Put("plain", "value");
  return root;
}

TEST(Space, EveryFigureFromTheWritersRecord) {
  struct Case {
    const char* name;
    ts::BucketSpec shape;
    uint32_t pageSize;
  } cases[] = {
      {"fresh database", ts::BucketSpec(), 4096},
      {"mixed shapes, 4 KiB pages", Mixed(), 4096},
      {"mixed shapes, 1 KiB pages", Mixed(), 1024},
      {"unaligned nested values", Mixed(), 4096},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::WriterOptions o;
    o.page_size = c.pageSize;
    o.unaligned_nested_values = std::string(c.name) == "unaligned nested values";
    const ts::Image img = ts::Build(c.shape, o);
    auto r = Measure(img.bytes);
    ASSERT_TRUE(r.ok()) << r.status().message();
    ExpectWriterFigures(img, *r);
    EXPECT_EQ(r->freeList.pages, 0u);
    EXPECT_EQ(r->unreachablePages, 0u);
  }
}

TEST(Space, BucketsOwnAndTotalFigures) {
  const ts::Image img = ts::Build(Mixed());
  auto r = Measure(img.bytes);
  ASSERT_TRUE(r.ok()) << r.status().message();
  const uint64_t ps = 4096;

  // Half-full leaves: 45 keys, at most 10 a leaf.
  const SpaceBucket* half = Find(*r, "half");
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->leafPages, 5u);
  EXPECT_EQ(half->branchPages, 1u);
  EXPECT_EQ(half->keys, 45u);
  const uint64_t leafUsed = 4 * (16 + 10 * (16 + 4 + 150)) + (16 + 5 * (16 + 4 + 150));
  const uint64_t branchUsed = 16 + 5 * (16 + 4);
  EXPECT_EQ(half->usedBytes, leafUsed + branchUsed);
  EXPECT_EQ(half->allocBytes, 6 * ps);

  // Values of 10000 and 5000 bytes: each on a leaf of its own, spanning
  // three and two slots.
  const SpaceBucket* big = Find(*r, "big");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->overflowValues, 2u);
  EXPECT_EQ(big->overflowPages, 2u + 1u);

  // An inline bucket: its value's bytes, on its parent's leaf.
  const SpaceBucket* tiny = Find(*r, "tiny");
  ASSERT_NE(tiny, nullptr);
  EXPECT_TRUE(tiny->isInline);
  EXPECT_EQ(tiny->keys, 2u);
  EXPECT_EQ(tiny->usedBytes, InlineValueSize({{"x", "1"}, {"yy", "22"}}));
  EXPECT_EQ(tiny->allocBytes, tiny->usedBytes);
  EXPECT_EQ(tiny->totalAllocBytes, tiny->allocBytes);

  // A nested bucket's totals hold its own pages and those of the paged
  // bucket below it; the inline one lies on its leaves already.
  const SpaceBucket* deep = Find(*r, "deep");
  const SpaceBucket* inner = Find(*r, "deep/inner");
  const SpaceBucket* deepTiny = Find(*r, "deep/tiny");
  ASSERT_TRUE(deep && inner && deepTiny);
  EXPECT_EQ(deep->level, 1u);
  EXPECT_EQ(inner->level, 2u);
  EXPECT_GE(deep->depth, 3u);
  EXPECT_EQ(deep->totalAllocBytes, deep->allocBytes + inner->allocBytes);
  EXPECT_EQ(deep->totalKeys, 22u + 1u + 2u);
  EXPECT_EQ(deep->totalBuckets, 3u);

  // The root's totals hold every paged bucket's pages: all tree pages.
  const SpaceBucket& root = r->buckets[0];
  EXPECT_EQ(root.totalAllocBytes, r->treeAllocBytes);
  EXPECT_EQ(root.totalBuckets, r->buckets.size());
  EXPECT_TRUE(r->IsBelow(Find(*r, "deep/inner") - r->buckets.data(), deep - r->buckets.data()));
  EXPECT_FALSE(r->IsBelow(half - r->buckets.data(), deep - r->buckets.data()));
}

// Pages appended past the writer's high-water mark, the mark moved over
// them, and the free list set to some of them.
ts::Image WithFreePages(uint64_t added, const std::vector<uint64_t>& freeOffsets,
                        uint64_t beyondMark = 0) {
  ts::Image img = ts::Build(Mixed());
  const uint64_t hwm = img.layout.page_count;
  img.bytes.resize(img.bytes.size() + (added + beyondMark) * img.layout.page_size, '\0');
  for (int m = 0; m < 2; ++m) ts::damage::SetMetaHighWater(img, m, hwm + added);
  std::vector<uint64_t> ids;
  for (uint64_t off : freeOffsets) ids.push_back(hwm + off);
  ts::damage::SetFreeList(img, ids);
  img.layout.page_count = hwm + added;
  return img;
}

TEST(Space, FreePagesInRunsAndTheFreeTail) {
  struct Case {
    const char* name;
    uint64_t added;
    std::vector<uint64_t> free;  // offsets from the writer's high-water mark
    uint64_t beyond;             // slots of the file past the new mark
    SpaceFreeList want;
    uint64_t unreachable;
  } cases[] = {
      {"runs of 3, 1 and a tail of 3", 10, {0, 1, 2, 5, 7, 8, 9}, 0, {7, 3, 3, 3}, 3},
      {"one run, not at the end", 10, {2, 3, 4, 5}, 0, {4, 1, 4, 0}, 6},
      {"all free", 4, {0, 1, 2, 3}, 0, {4, 1, 4, 4}, 0},
      {"listed out of order, twice", 6, {5, 1, 0, 5, 4}, 0, {4, 2, 2, 2}, 2},
      {"nothing listed", 3, {}, 0, {0, 0, 0, 0}, 3},
      {"a file longer than its mark", 2, {1}, 5, {1, 1, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ts::Image img = WithFreePages(c.added, c.free, c.beyond);
    auto r = Measure(img.bytes);
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_EQ(r->freeList.pages, c.want.pages);
    EXPECT_EQ(r->freeList.runs, c.want.runs);
    EXPECT_EQ(r->freeList.longestRun, c.want.longestRun);
    EXPECT_EQ(r->freeList.tailPages, c.want.tailPages);
    EXPECT_EQ(r->freePages, c.want.pages);
    EXPECT_EQ(r->unreachablePages, c.unreachable);
    EXPECT_EQ(r->pastHighWater, c.beyond);
    EXPECT_EQ(r->highWater, img.layout.page_count);
  }
}

// Two leaves of a bucket swapped in the file (their branch elements follow
// them): the leaf level reads 5, 4, 3, so two pages are followed by a page
// that is not the next one.
TEST(Space, NonSequentialPages) {
  ts::BucketSpec b;
  b.NeverInline().MaxKeysPerLeaf(2);
  for (int i = 0; i < 6; ++i) b.Put("k" + std::to_string(i), "v");
  ts::BucketSpec root;
  root.Nest("b", std::move(b));
  ts::Image img = ts::Build(root);
  const uint64_t ps = img.layout.page_size;
  const auto& leaves = img.layout.leaf_pages;  // the three leaves of b, then the root's
  ASSERT_GE(leaves.size(), 3u);
  const uint64_t first = leaves[0], last = leaves[2];
  ASSERT_EQ(last, first + 2);
  std::string a = img.bytes.substr(first * ps, ps), z = img.bytes.substr(last * ps, ps);
  store<uint64_t>(reinterpret_cast<uint8_t*>(a.data()) + pageIdOffset, last);
  store<uint64_t>(reinterpret_cast<uint8_t*>(z.data()) + pageIdOffset, first);
  img.bytes.replace(first * ps, ps, z);
  img.bytes.replace(last * ps, ps, a);
  const uint64_t branch = img.layout.bucket_roots.at("b");
  ts::damage::SetBranchChild(img, branch, 0, last);
  ts::damage::SetBranchChild(img, branch, 2, first);

  auto r = Measure(img.bytes);
  ASSERT_TRUE(r.ok()) << r.status().message();
  const SpaceBucket* s = Find(*r, "b");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nonSequential, 2u);
  EXPECT_EQ(s->leafPages, 3u);
  EXPECT_EQ(r->buckets[0].nonSequential, 0u);
}

// The child that element i of a branch page names.
uint64_t ChildOf(const ts::Image& img, uint64_t branch, uint32_t i) {
  const uint64_t ps = img.layout.page_size;
  const uint8_t* page = reinterpret_cast<const uint8_t*>(img.bytes.data()) + branch * ps;
  ByteView key;
  uint64_t child = 0;
  EXPECT_TRUE(branchElementAt(page, ps, i, &key, &child));
  return child;
}

void ZeroPage(ts::Image& img, uint64_t id) {
  const uint64_t ps = img.layout.page_size;
  std::fill_n(img.bytes.begin() + static_cast<std::ptrdiff_t>(id * ps), ps, '\0');
}

// A zeroed leaf and a zeroed branch page: each is named with its bucket,
// it and the pages below it are left out (and count as unreachable), every
// other figure is that of the sound file, and the compacted size is not
// known.
TEST(Space, GoesOnPastAZeroedLeafAndAZeroedBranch) {
  const ts::Image sound = ts::Build(Mixed());
  auto before = Measure(sound.bytes);
  ASSERT_TRUE(before.ok()) << before.status().message();
  ASSERT_TRUE(before->compactedBytes.has_value());
  EXPECT_EQ(before->damageCount, 0u);

  ts::Image img = sound;
  const uint64_t leaf = ChildOf(img, img.layout.bucket_roots.at("half"), 1);
  const uint64_t branch = ChildOf(img, img.layout.bucket_roots.at("deep"), 0);
  ASSERT_NE(std::find(img.layout.branch_pages.begin(), img.layout.branch_pages.end(), branch),
            img.layout.branch_pages.end());
  ZeroPage(img, leaf);
  ZeroPage(img, branch);

  auto r = Measure(img.bytes);
  ASSERT_TRUE(r.ok()) << r.status().message();
  ASSERT_EQ(r->damageCount, 2u);
  ASSERT_EQ(r->damage.size(), 2u);
  struct Want {
    uint64_t page;
    const char* bucket;
  } want[] = {{branch, "deep"}, {leaf, "half"}};  // in walk order, by key
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].bucket);
    const SpaceDamage& d = r->damage[i];
    EXPECT_EQ(d.page, want[i].page);
    ASSERT_TRUE(d.bucket.has_value());
    EXPECT_EQ(Joined(r->PathOf(*d.bucket)), want[i].bucket);
    EXPECT_NE(d.error.message().find("invalid page type"), std::string::npos) << d.error.message();
  }
  EXPECT_FALSE(r->compactedBytes.has_value());
  EXPECT_FALSE(r->freeListDamaged);

  // half lost one leaf of ten keys; the buckets away from the damage are
  // measured as before.
  const SpaceBucket* half = Find(*r, "half");
  const SpaceBucket* halfBefore = Find(*before, "half");
  ASSERT_TRUE(half && halfBefore);
  EXPECT_EQ(half->leafPages, halfBefore->leafPages - 1);
  EXPECT_EQ(half->keys, halfBefore->keys - 10);
  for (const char* path : {"big", "tiny"}) {
    SCOPED_TRACE(path);
    const SpaceBucket* a = Find(*r, path);
    const SpaceBucket* b = Find(*before, path);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->allocBytes, b->allocBytes);
    EXPECT_EQ(a->usedBytes, b->usedBytes);
    EXPECT_EQ(a->keys, b->keys);
  }
  // The pages left out are what the sound file's tree pages have more.
  const uint64_t lost = before->branchPages + before->leafPages + before->overflowPages -
                        (r->branchPages + r->leafPages + r->overflowPages);
  EXPECT_GE(lost, 3u) << "the zeroed branch had pages below it";
  EXPECT_EQ(r->unreachablePages, before->unreachablePages + lost);
  EXPECT_EQ(r->metaPages + r->freelistPages + r->branchPages + r->leafPages + r->overflowPages +
                r->freePages + r->unreachablePages,
            r->highWater);
}

// Other damage: each is named with the page it is about, the measure goes
// on, and the compacted size is known only when the trees are sound (the
// free list plays no part in a compacted copy).
TEST(Space, DamageIsNamedAndWalkedPast) {
  struct Case {
    const char* name;
    std::function<void(ts::Image&)> harm;
    const char* text;
    const char* bucket;  // null: the free list
    bool compactedKnown;
  } cases[] = {
      {"free id past the mark",
       [](ts::Image& img) { ts::damage::SetFreeList(img, {img.layout.page_count + 3}); },
       "out of bounds", nullptr, true},
      {"free list page of another kind",
       [](ts::Image& img) { ts::damage::SetPageFlags(img, 2, leafPageFlag); }, "free list page",
       nullptr, true},
      {"leaf element past its page",
       [](ts::Image& img) {
         ts::damage::SetLeafElement(img, ChildOf(img, img.layout.bucket_roots.at("half"), 0), 0, 0,
                                    9000, 4, 4);
       },
       "out of bounds", "half", false},
      {"child beyond the file",
       [](ts::Image& img) {
         ts::damage::SetBranchChild(img, img.layout.bucket_roots.at("half"), 1, 1u << 20);
       },
       "beyond the end", "half", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ts::Image img = ts::Build(Mixed());
    const uint64_t compacted = *Measure(img.bytes)->compactedBytes;
    c.harm(img);
    auto r = Measure(img.bytes);
    ASSERT_TRUE(r.ok()) << r.status().message();
    ASSERT_EQ(r->damage.size(), 1u);
    const SpaceDamage& d = r->damage[0];
    EXPECT_NE(d.error.message().find(c.text), std::string::npos) << d.error.message();
    if (c.bucket) {
      ASSERT_TRUE(d.bucket.has_value());
      EXPECT_EQ(Joined(r->PathOf(*d.bucket)), c.bucket);
    } else {
      EXPECT_FALSE(d.bucket.has_value());
      EXPECT_TRUE(r->freeListDamaged);
      EXPECT_EQ(d.page, 2u);
    }
    EXPECT_EQ(r->compactedBytes.has_value(), c.compactedKnown);
    if (c.compactedKnown) {
      EXPECT_EQ(*r->compactedBytes, compacted);
    }
    // Every bucket is still there: the damage lies in leaves and below them.
    EXPECT_NE(Find(*r, "deep/inner"), nullptr);
  }
}

}  // namespace
}  // namespace vorn::pagestore
