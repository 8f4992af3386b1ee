// The integrity check: a sound file gives no problem and the right counts;
// each kind of damage is found and named, with the bucket where it was met.
#include "pagestore/check.h"

#include <cstring>
#include <functional>

#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

// A branch page over three leaves ("big"), an inline bucket ("small") and a
// plain value, under a root leaf.
ts::BucketSpec Sample() {
  ts::BucketSpec big;
  for (int i = 0; i < 6; ++i) big.Put("k" + std::to_string(i), "v");
  big.MaxKeysPerLeaf(2).NeverInline();
  ts::BucketSpec root;
  root.Nest("big", big)
      .Nest("small", ts::BucketSpec().Put("a", "1").Put("b", "2"))
      .Put("value", "x");
  return root;
}

// A file that does not open comes back as an error status, apart from problems found in one that
// does. Callers read the report after the database and its folder are gone, so it must own its
// data.
Result<CheckReport> CheckImage(const ts::Image& img, size_t maxProblems = 100) {
  TempDir dir;
  auto db = OpenBytes(dir, img.bytes);
  if (!db.ok()) return db.status();
  return Check(**db, maxProblems);
}

// The problems, one per line, each followed by [bucket path] when met in a
// bucket's tree.
std::string Problems(const CheckReport& r) {
  std::string out;
  for (const CheckProblem& p : r.problems) {
    out += p.text();
    if (p.inBucket) {
      out += " [";
      for (size_t i = 0; i < p.bucket.size(); ++i) out += (i ? "." : "") + p.bucket[i];
      out += "]";
    }
    out += "\n";
  }
  return out;
}

uint32_t Get32(const ts::Image& img, uint64_t offset) {
  uint32_t v;
  std::memcpy(&v, img.bytes.data() + offset, 4);
  return v;
}

// Adds n zeroed pages at the end and moves both high-water marks past them.
void AddPages(ts::Image& img, uint64_t n) {
  // The new mark is counted from layout.page_count, not from the grown bytes, so call this once
  // per image. Both metas are changed so that the result does not depend on which one is in use.
  img.bytes.append(n * img.layout.page_size, '\0');
  for (int m = 0; m < 2; ++m) ts::damage::SetMetaHighWater(img, m, img.layout.page_count + n);
}

TEST(Check, SoundFileCountsEveryPage) {
  const ts::Image img = ts::Build(Sample());
  auto r = CheckImage(img);
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(Problems(*r), "");
  EXPECT_TRUE(r->ok());
  EXPECT_EQ(r->inUse, 1);
  EXPECT_EQ(r->inUseWhy, "higher txid");
  EXPECT_EQ(r->meta[0].txid_, 0u);
  EXPECT_TRUE(r->meta[0].status.ok());
  EXPECT_EQ(r->highWater, img.layout.page_count);
  // The page counts from here on add up to the whole file: 2 meta, 1 free list, 1 branch and 4
  // leaf pages (the root's and big's three) make 8.
  EXPECT_EQ(r->metaPages, 2u);
  EXPECT_EQ(r->freelistPages, 1u);
  EXPECT_EQ(r->branchPages, 1u);
  EXPECT_EQ(r->leafPages, 4u);
  EXPECT_EQ(r->overflowPages, 0u);
  EXPECT_EQ(r->freePages, 0u);
  // The root has 3 keys, big 6 and small 2. The bucket count below includes the root and the
  // inline bucket.
  EXPECT_EQ(r->keys, 11u);
  EXPECT_EQ(r->buckets, 3u);
  EXPECT_EQ(r->inlineBuckets, 1u);
}

// Every layout the writer makes passes: overflow pages, empty leaves under a
// branch, unaligned nested values, deep nesting, an older meta with a root
// of its own (freed by the commit that replaced it), other page sizes.
TEST(Check, EveryWriterLayoutIsSound) {
  ts::BucketSpec wide;
  for (int i = 0; i < 3000; ++i) wide.Put("key" + std::to_string(100000 + i), std::string(40, 'w'));
  ts::BucketSpec root = Sample();
  root.Nest("wide", wide).Put("huge", std::string(20000, 'h'));
  root.Nest("gaps", ts::BucketSpec().Put("a", "1").Put("b", "2").EmptyLeafAfter(0).NeverInline());
  ts::BucketSpec deep;
  deep.Put("leaf", "x");
  for (int i = 0; i < 30; ++i) deep = ts::BucketSpec().Nest("d" + std::to_string(i), deep);
  root.Nest("deep", deep);
  struct Case {
    const char* name;
    ts::WriterOptions options;
  } cases[] = {
      {"default", {}},
      {"older meta on its own root", {4096, 6, false, false}},
      {"unaligned nested values", {4096, 3, true, true}},
      {"512-byte pages", {512, 1, true, false}},
      {"64 KiB pages", {65536, 2, true, false}},
  };
  for (const auto& c : cases) {
    auto r = CheckImage(ts::Build(root, c.options));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.status().message();
    EXPECT_EQ(Problems(*r), "") << c.name;
    EXPECT_EQ(r->problemCount, 0u) << c.name;
    EXPECT_EQ(r->keys, 11u + 4u + 3000u + 2u + 31u)
        << c.name;  // Sample, 4 at the root, then inside
  }
}

TEST(Check, EachKindOfDamageIsFoundAndNamed) {
  const ts::Image sound = ts::Build(Sample());
  const uint64_t ps = sound.layout.page_size;
  const uint64_t big = sound.layout.bucket_roots.at("big");
  const uint64_t rootLeaf = sound.layout.bucket_roots.at("");
  std::vector<uint64_t> leaves;  // big's leaves in key order
  for (uint64_t id : sound.layout.leaf_pages) {
    if (id != rootLeaf) leaves.push_back(id);
  }
  ASSERT_EQ(leaves.size(), 3u);
  const std::string B = std::to_string(big), L0 = std::to_string(leaves[0]),
                    L1 = std::to_string(leaves[1]), L2 = std::to_string(leaves[2]),
                    R = std::to_string(rootLeaf), N = std::to_string(sound.layout.page_count);
  // The root leaf's element 1 is "small"; its value is the inline bucket.
  const uint64_t small = rootLeaf * ps + 16 + 16;
  const uint64_t smallValue = small + Get32(sound, small + 4) + Get32(sound, small + 8);

  struct Case {
    const char* name;
    std::function<void(ts::Image&)> damage;
    std::string want;
  } cases[] = {
      {"meta magic", [](ts::Image& img) { ts::damage::SetMagic(img, 0, 1); },
       "page 0: meta page: invalid database\n"},
      {"meta version", [](ts::Image& img) { ts::damage::SetVersion(img, 0, 3); },
       "page 0: meta page: version mismatch\n"},
      {"meta checksum", [](ts::Image& img) { ts::damage::BreakChecksum(img, 0); },
       "page 0: meta page: checksum error\n"},
      {"meta page kind", [](ts::Image& img) { ts::damage::SetPageFlags(img, 0, 0x02); },
       "page 0: meta page: not a meta page (flags 0x2)\n"},
      {"reached twice, and the page it replaced leaked",
       [&](ts::Image& img) { ts::damage::SetBranchChild(img, big, 1, leaves[0]); },
       "page " + L0 +
           ": reached more than once [big]\n"
           "page " +
           L1 + ": leaked: neither free nor reached from the root\n"},
      {"free and in use", [&](ts::Image& img) { ts::damage::SetFreeList(img, {leaves[0]}); },
       "page " + L0 + ": both free and in use [big]\n"},
      {"leaked", [](ts::Image& img) { AddPages(img, 1); },
       "page " + N + ": leaked: neither free nor reached from the root\n"},
      {"past the high-water mark",
       [&](ts::Image& img) {
         for (int m = 0; m < 2; ++m) ts::damage::SetMetaHighWater(img, m, rootLeaf);
       },
       "page " + R + ": past the high-water mark (" + R + ") []\n"},
      {"high-water mark beyond the file",
       [&](ts::Image& img) {
         for (int m = 0; m < 2; ++m)
           ts::damage::SetMetaHighWater(img, m, sound.layout.page_count + 5);
       },
       "high-water mark " + std::to_string(sound.layout.page_count + 5) +
           " beyond the end of the file (" + N + " pages)\n"},
      {"page kind", [&](ts::Image& img) { ts::damage::SetPageFlags(img, leaves[1], 0x10); },
       "invalid page type: " + L1 +
           ": 10 [big]\n"
           "page " +
           L1 + ": leaked: neither free nor reached from the root\n"},
      {"keys out of order in a page",
       // Element 1 of the first leaf points at the key of element 0.
       [&](ts::Image& img) { ts::damage::SetLeafElement(img, leaves[0], 1, 0, 16, 2, 1); },
       "page " + L0 + ": key 1 not above the key before it [big]\n"},
      {"keys out of order across the tree",
       [&](ts::Image& img) {
         ts::damage::SetBranchChild(img, big, 0, leaves[1]);
         ts::damage::SetBranchChild(img, big, 1, leaves[0]);
       },
       "page " + B + ": branch key 0 differs from the first key of page " + L1 +
           " [big]\n"
           "page " +
           B + ": branch key 1 differs from the first key of page " + L0 +
           " [big]\n"
           "page " +
           L0 + ": key 0 not above the key before it [big]\n"},
      {"branch keys out of order",
       // Element 1 of the branch points at the key of element 0.
       [&](ts::Image& img) { ts::damage::SetBranchElementPos(img, big, 1, 32, 2); },
       "page " + B +
           ": branch key 1 not above the key before it [big]\n"
           "page " +
           B + ": branch key 1 differs from the first key of page " + L1 + " [big]\n"},
      {"inline bucket too short",
       [&](ts::Image& img) {
         ts::damage::SetLeafElement(img, rootLeaf, 1, 1, Get32(img, small + 4), 5, 20);
       },
       "page " + R + ": inline bucket value of 20 bytes is too short for its page [small]\n"},
      {"inline bucket not a leaf image",
       [&](ts::Image& img) { img.bytes[smallValue + 16 + 8] = 0x01; },
       "page " + R + ": inline bucket is not a leaf page image (flags 0x1) [small]\n"},
      {"inline bucket element out of its image",
       [&](ts::Image& img) {
         const uint64_t elem1 = smallValue + 16 + 16 + 16;
         std::memset(img.bytes.data() + elem1 + 12, 0x7f, 1);  // vsize 127
       },
       "page " + R + ": inline bucket: element 1 out of bounds [small]\n"},
      {"overflow beyond the file",
       [&](ts::Image& img) { ts::damage::SetPageOverflow(img, leaves[2], 1000); },
       "page " + L2 +
           ": overflow of 1000 pages runs past the end of the file [big]\n"
           "page " +
           L2 + ": leaked: neither free nor reached from the root\n"},
      {"overflow past the high-water mark",
       [&](ts::Image& img) {
         img.bytes.append(2 * ps, '\0');  // in the file, above the mark
         ts::damage::SetPageOverflow(img, rootLeaf, uint32_t(sound.layout.page_count - rootLeaf));
       },
       "page " + R + ": overflow of " + std::to_string(sound.layout.page_count - rootLeaf) +
           " pages runs past the high-water mark (" + N + ") []\n"},
      {"free list unsorted, repeated, out of bounds",
       [&](ts::Image& img) {
         AddPages(img, 2);
         const uint64_t p = sound.layout.page_count;
         ts::damage::SetFreeList(img, {p + 1, p, p, 1, 999});
       },
       "page 2: free list not sorted at " + N +
           "\n"
           "page 2: free page " +
           N +
           " listed twice\n"
           "page 2: free page id 1 out of bounds\n"
           "page 2: free page id 999 out of bounds\n"},
      {"free list page kind", [](ts::Image& img) { ts::damage::SetPageFlags(img, 2, 0x02); },
       "page 2: free list page has flags 0x2\n"
       "page 2: leaked: neither free nor reached from the root\n"},
  };
  for (const auto& c : cases) {
    ts::Image img = sound;
    c.damage(img);
    auto r = CheckImage(img);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.status().message();
    EXPECT_EQ(Problems(*r), c.want) << c.name;
    EXPECT_EQ(r->problemCount, r->problems.size()) << c.name;
  }
}

// A built file has txid 0 in meta 0 and 1 in meta 1. Raising meta 0 to 1 makes a tie, which meta 0
// wins. With meta 1 broken, meta 0 is used despite its lower txid, and the reason names the
// invalid one.
TEST(Check, WhichMetaIsInUseAndWhy) {
  struct Case {
    const char* name;
    std::function<void(ts::Image&)> damage;
    int inUse;
    std::string why;
  } cases[] = {
      {"higher txid", [](ts::Image&) {}, 1, "higher txid"},
      {"equal txids", [](ts::Image& img) { ts::damage::SetMetaTxid(img, 0, 1); }, 0, "equal txids"},
      {"higher one invalid", [](ts::Image& img) { ts::damage::BreakChecksum(img, 1); }, 0,
       "meta 1 is invalid"},
  };
  for (const auto& c : cases) {
    ts::Image img = ts::Build(Sample());
    c.damage(img);
    auto r = CheckImage(img);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r->inUse, c.inUse) << c.name;
    EXPECT_EQ(r->inUseWhy, c.why) << c.name;
  }
}

// The list is bounded; the count is not.
TEST(Check, ProblemsListedUpToTheBound) {
  ts::Image img = ts::Build(Sample());
  // The five new pages are neither free nor reached, so each is one leak: five problems against a
  // bound of two.
  AddPages(img, 5);
  auto r = CheckImage(img, 2);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->problems.size(), 2u);
  EXPECT_EQ(r->problemCount, 5u);
}

}  // namespace
}  // namespace vorn::pagestore
