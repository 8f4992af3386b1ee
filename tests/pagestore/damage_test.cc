// Damaged files: every kind of damage makes View return an error naming the
// page, never a crash, a hang or a read outside the file.
#include <cstring>

#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

ByteView B(const std::string& s) { return ByteView::Of(s); }

// Reads everything a user can reach: the walk of every bucket (nested ones
// through NestedBucket), a Get and a Seek of every key, and the Stats of
// the root. Stops at the first damage.
void ReadAll(Tx& tx, Bucket b, int depth = 0) {
  Cursor c = b.Cursor();
  for (auto kv = c.First(); kv.first.present(); kv = c.Next()) {
    if (kv.second.absent()) {
      if (auto nested = b.NestedBucket(kv.first); nested && depth < 8)
        ReadAll(tx, *nested, depth + 1);
    } else {
      b.Get(kv.first);
    }
    if (!tx.err().ok()) return;
  }
}

enum Reads { kWalk = 1, kStats = 2, kCount = 4 };

// Runs the walk (ReadAll), the root's Stats, the count of the root's keys
// (Cursor::CountAll), or several, in one View.
Status ReadImage(const ts::Image& img, int reads) {
  TempDir dir;
  auto db = OpenBytes(dir, img.bytes);
  if (!db.ok()) return db.status();
  return (*db)->View([&](Tx& tx) {
    if (reads & kWalk) ReadAll(tx, tx.Root());
    if ((reads & kStats) && tx.err().ok()) tx.Root().Stats();
    if ((reads & kCount) && tx.err().ok()) tx.Root().Cursor().CountAll();
    return Status::OK();
  });
}

void ExpectError(const Status& s, const std::string& want, const char* name) {
  EXPECT_FALSE(s.ok()) << name;
  EXPECT_NE(s.message().find(want), std::string::npos)
      << name << ": got \"" << s.message() << "\", want \"" << want << "\"";
}

ts::BucketSpec TwoLevelSpec() {
  ts::BucketSpec desc;
  for (int i = 0; i < 9; ++i) desc.Put("k" + std::to_string(i), "value" + std::to_string(i));
  desc.MaxKeysPerLeaf(3);
  return desc;
}

TEST(Damage, EachKindYieldsAnErrorNamingThePage) {
  const ts::Image sound = ts::Build(TwoLevelSpec());
  ASSERT_TRUE(ReadImage(sound, kWalk | kStats).ok());
  const uint64_t branch = sound.layout.branch_pages.at(0);
  const uint64_t leaf = sound.layout.leaf_pages.at(1);
  const std::string b = std::to_string(branch), l = std::to_string(leaf);

  struct Case {
    const char* name;
    std::function<void(ts::Image&)> hurt;
    std::string want;
  } cases[] = {
      {"child past the end of the file",
       [&](ts::Image& i) { ts::damage::SetBranchChild(i, branch, 1, 1000); },
       "page 1000: beyond the end of the file"},
      {"root past the end of the file",
       [](ts::Image& i) {
         ts::damage::SetMetaRoot(i, 0, 1u << 30);
         ts::damage::SetMetaRoot(i, 1, 1u << 30);
       },
       "page 1073741824: beyond the end of the file"},
      {"overflow past the end of the file",
       [&](ts::Image& i) { ts::damage::SetPageOverflow(i, leaf, 50); },
       "page " + l + ": overflow of 50 pages runs past the end of the file"},
      {"leaf element key past its page",
       [&](ts::Image& i) { ts::damage::SetLeafElement(i, leaf, 0, 0, 5000, 2, 6); },
       "page " + l + ": element 0 out of bounds"},
      {"leaf element value past its page",
       [&](ts::Image& i) { ts::damage::SetLeafElement(i, leaf, 2, 0, 16, 2, 0xFFFFFFF0u); },
       "page " + l + ": element 2 out of bounds"},
      {"more elements than the page holds",
       [&](ts::Image& i) { ts::damage::SetPageCount(i, leaf, 300); }, "page " + l + ": element "},
      {"branch key past its page",
       [&](ts::Image& i) { ts::damage::SetBranchElementPos(i, branch, 1, 4090, 20); },
       "page " + b + ": element 1 out of bounds"},
      {"branch with no elements", [&](ts::Image& i) { ts::damage::SetPageCount(i, branch, 0); },
       "page " + b + ": branch page has no elements"},
      {"freelist page in the tree", [&](ts::Image& i) { ts::damage::SetPageFlags(i, leaf, 0x10); },
       "invalid page type: " + l + ": 10"},
      {"root on a meta page",
       [](ts::Image& i) {
         ts::damage::SetMetaRoot(i, 0, 0);
         ts::damage::SetMetaRoot(i, 1, 0);
       },
       "invalid page type: 0: 4"},
      {"cycle", [&](ts::Image& i) { ts::damage::SetBranchChild(i, branch, 2, branch); },
       "page " + b + ": cycle in the tree"},
  };
  for (auto& c : cases) {
    ts::Image img = sound;
    c.hurt(img);
    // The cursor walk, the statistics walk and the count (which checks a
    // leaf's elements without a step each) each find it on their own.
    ExpectError(ReadImage(img, kWalk), c.want, c.name);
    ExpectError(ReadImage(img, kStats), c.want, c.name);
    ExpectError(ReadImage(img, kCount), c.want, c.name);
  }
}

// Damage inside a nested bucket's value: too short for its header, an
// inline one too short for its page, an inline page asking for page 5.
TEST(Damage, NestedBucketValues) {
  ts::BucketSpec desc;
  desc.Nest("b", ts::BucketSpec().Put("k", "v"));  // inline: value of 50 bytes
  const ts::Image sound = ts::Build(desc);
  ASSERT_EQ(sound.layout.inline_buckets.size(), 1u);
  const uint64_t leaf = sound.layout.bucket_roots.at("");
  const std::string l = std::to_string(leaf);
  // The single element: key "b" at page offset 32, the value right after.
  const size_t value = leaf * 4096 + 33;

  struct Case {
    const char* name;
    std::function<void(ts::Image&)> hurt;
    std::string want;
  } cases[] = {
      {"value shorter than a header",
       [&](ts::Image& i) { ts::damage::SetLeafElement(i, leaf, 0, 1, 16, 1, 8); },
       "page " + l + ": nested bucket value of 8 bytes is shorter than its header"},
      {"inline value of only a header",
       [&](ts::Image& i) { ts::damage::SetLeafElement(i, leaf, 0, 1, 16, 1, 16); },
       "page " + l + ": inline bucket value of 16 bytes is too short for its page"},
      {"inline page pointing elsewhere",
       [&](ts::Image& i) {
         uint8_t* page = reinterpret_cast<uint8_t*>(&i.bytes[value + 16]);
         uint16_t flags = branchPageFlag;
         uint64_t child = 5;
         std::memcpy(page + 8, &flags, 2);
         std::memcpy(page + 16 + 8, &child, 8);
       },
       "inline bucket non-zero page access(2): 5 != 0"},
      {"inline page pointing at itself",
       [&](ts::Image& i) {
         uint8_t* page = reinterpret_cast<uint8_t*>(&i.bytes[value + 16]);
         uint16_t flags = branchPageFlag;
         uint64_t child = 0;
         std::memcpy(page + 8, &flags, 2);
         std::memcpy(page + 16 + 8, &child, 8);
       },
       "page 0: cycle in the tree"},
      {"inline element past its image", [&](ts::Image& i) { i.bytes[value + 16 + 16 + 12] = 60; },
       "page 0: element 0 out of bounds"},
  };
  for (auto& c : cases) {
    ts::Image img = sound;
    c.hurt(img);
    ExpectError(ReadImage(img, kWalk), c.want, c.name);
    ExpectError(ReadImage(img, kStats), c.want, c.name);
  }
}

// Rewires the branch pages of a tall tree into a chain B0 -> B1 -> ... in
// which both children of every link are the next link: no cycle, but 2^n
// paths through n pages, or a path deeper than any real tree.
ts::Image Chain(size_t links, size_t childrenPerLink) {
  ts::BucketSpec desc;
  for (int i = 0; i < 256; ++i) desc.Put("k" + std::to_string(1000 + i), "v");
  desc.MaxKeysPerLeaf(1).MaxKeysPerBranch(2);
  ts::Image img = ts::Build(desc);
  const auto& br = img.layout.branch_pages;
  EXPECT_GE(br.size(), links);
  for (size_t i = 0; i < links; ++i) {
    uint64_t next = i + 1 < links ? br[i + 1] : img.layout.leaf_pages[0];
    ts::damage::SetPageCount(img, br[i], uint16_t(childrenPerLink));
    for (size_t c = 0; c < childrenPerLink; ++c)
      ts::damage::SetBranchChild(img, br[i], int(c), next);
  }
  ts::damage::SetMetaRoot(img, 0, br[0]);
  ts::damage::SetMetaRoot(img, 1, br[0]);
  return img;
}

TEST(Damage, SharedPagesCannotMultiplyTheWork) {
  ts::Image img = Chain(40, 2);  // 2^40 paths from First to the end
  ExpectError(ReadImage(img, kWalk), "reached more than once", "cursor");
  ExpectError(ReadImage(img, kStats), "reached more than once", "stats");
}

// Every child of one branch page is the same large leaf. A bound on the
// number of pages entered is not enough: each entry of the leaf yields all
// its elements again, so a file of a few hundred pages would list millions
// of keys. A walk enters each page once: the leaf's keys come once, then
// the second arrival is damage.
TEST(Damage, ASharedLargeLeafCannotMultiplyTheKeys) {
  constexpr uint32_t ps = 4096;
  constexpr uint16_t children = 100, elements = 8192;
  ts::Image img = ts::Build(ts::BucketSpec());  // pages 0 to 3
  const uint64_t branch = img.bytes.size() / ps, leaf = branch + 1;
  auto page = [&](uint64_t id, uint16_t flags, uint16_t count, size_t bytes) {
    const uint32_t overflow = static_cast<uint32_t>((bytes + ps - 1) / ps - 1);
    img.bytes.resize((id + overflow + 1) * ps, '\0');
    ts::damage::SetPageHeader(img, id, flags, count, overflow);
  };
  // All elements point at one shared key byte after the element array.
  page(branch, 0x01, children, 16 + 16 * children + 1);
  for (int i = 0; i < children; ++i) {
    ts::damage::SetBranchElementPos(img, branch, i, 16 * (children - i), 1);
    ts::damage::SetBranchChild(img, branch, i, leaf);
  }
  page(leaf, 0x02, elements, 16 + 16 * elements + 1);
  for (int i = 0; i < elements; ++i) {
    ts::damage::SetLeafElement(img, leaf, i, 0, 16 * (elements - i), 1, 0);
  }
  ts::damage::SetMetaRoot(img, 0, branch);
  ts::damage::SetMetaRoot(img, 1, branch);

  TempDir dir;
  auto db = OpenBytes(dir, img.bytes);
  ASSERT_TRUE(db.ok()) << db.status().message();
  size_t keys = 0;
  Status s = (*db)->View([&](Tx& tx) {
    Cursor c = tx.Cursor();
    for (auto kv = c.First(); kv.first.present(); kv = c.Next()) ++keys;
    return Status::OK();
  });
  ExpectError(s, "page " + std::to_string(leaf) + ": reached more than once", "cursor");
  EXPECT_EQ(keys, elements);
}

// Leaf pages whose overflow runs over the pages after them: each id is
// entered once, but their slots overlap, and a walk reads no more slots
// than the file has.
TEST(Damage, OverlappingPagesCannotMultiplyTheWork) {
  constexpr uint32_t ps = 4096;
  constexpr uint16_t leaves = 200;
  ts::Image img = ts::Build(ts::BucketSpec());  // pages 0 to 3
  const uint64_t branch = img.bytes.size() / ps, first = branch + 1;
  img.bytes.resize((first + leaves) * ps, '\0');
  ts::damage::SetPageHeader(img, branch, 0x01, leaves, 0);
  for (int i = 0; i < leaves; ++i) {
    ts::damage::SetBranchElementPos(img, branch, i, 16 * (leaves - i), 1);
    ts::damage::SetBranchChild(img, branch, i, first + i);
    // Each leaf spans every page to the end of the file.
    ts::damage::SetPageHeader(img, first + i, 0x02, 0, uint32_t(leaves - 1 - i));
  }
  ts::damage::SetMetaRoot(img, 0, branch);
  ts::damage::SetMetaRoot(img, 1, branch);
  ExpectError(ReadImage(img, kWalk), "walk enters more pages than the file holds", "cursor");
}

TEST(Damage, TreeDeeperThanAnyRealOne) {
  ts::Image img = Chain(70, 1);
  ExpectError(ReadImage(img, kWalk), "tree deeper than 64 levels", "cursor");
  ExpectError(ReadImage(img, kStats), "tree deeper than 64 levels", "stats");
}

// Buckets nest as deep as the file makes them; a bucket whose root is the
// page of a bucket above it is a cycle, caught as a page reached twice.
TEST(Damage, BucketsNestWithoutABoundButNotInACycle) {
  constexpr size_t kDepth = 1500;
  constexpr uint32_t ps = 512;
  ts::Image img = ts::PagedChain(kDepth, "n", "leaf", "v", ps);
  TempDir dir;
  auto db = OpenBytes(dir, img.bytes);
  ASSERT_TRUE(db.ok());
  BucketStats got;
  ASSERT_TRUE((*db)
                  ->View([&](Tx& tx) {
                    got = tx.Root().Stats();
                    return tx.err();
                  })
                  .ok());
  EXPECT_EQ(got.BucketN, int64_t(kDepth) + 1);

  // The header of n/n/n, on n/n's page, names n's page.
  const uint64_t outer = img.layout.leaf_pages.at(kDepth - 1);
  const uint64_t holder = img.layout.leaf_pages.at(kDepth - 2);
  const char* e = img.bytes.data() + holder * ps + 16;  // element 0
  uint32_t pos, ksize;
  std::memcpy(&pos, e + 4, 4);
  std::memcpy(&ksize, e + 8, 4);
  std::memcpy(img.bytes.data() + (e - img.bytes.data()) + pos + ksize, &outer, 8);
  ExpectError(ReadImage(img, kStats), "page " + std::to_string(outer) + ": reached more than once",
              "stats");
}

// After damage the cursor yields nothing and keeps yielding nothing; the
// error shows on the cursor and the transaction; fn's own error wins in
// View.
TEST(Damage, ReportedThroughCursorTxAndView) {
  ts::Image img = ts::Build(TwoLevelSpec());
  ts::damage::SetPageFlags(img, img.layout.leaf_pages.at(1), 0x10);
  TempDir dir;
  auto db = OpenBytes(dir, img.bytes);
  ASSERT_TRUE(db.ok());
  const Status mine = Status::Corruption("mine");
  Status s = (*db)->View([&](Tx& tx) {
    Cursor c = tx.Cursor();
    int n = 0;
    KeyValue kv;
    for (kv = c.First(); kv.first.present(); kv = c.Next()) ++n;
    EXPECT_EQ(n, 3);  // the first leaf, then the damaged one
    EXPECT_TRUE(kv.second.absent());
    EXPECT_TRUE(c.Next().first.absent());
    EXPECT_FALSE(c.err().ok());
    EXPECT_TRUE(tx.Root().Get(B("k4")).absent());
    EXPECT_EQ(tx.Root().Get(B("k1")).str(), "value1");  // sound parts still read
    EXPECT_NE(tx.err().message().find("invalid page type"), std::string::npos);
    return mine;
  });
  EXPECT_TRUE(s.Is(mine));
}

}  // namespace
}  // namespace vorn::pagestore
