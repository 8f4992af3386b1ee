// Bucket statistics against figures worked out by hand from the layouts.
#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

ByteView B(const std::string& s) { return ByteView::Of(s); }

// Stats of the bucket at path (empty: the root) of the image.
BucketStats StatsOf(const ts::Image& img, std::vector<std::string> path = {}) {
  TempDir dir;
  auto db = OpenBytes(dir, img.bytes);
  EXPECT_TRUE(db.ok()) << db.status().message();
  // EXPECT_TRUE records the failure but does not leave the function, and ASSERT_TRUE cannot be
  // used where a value is returned. Without this return the next line would use a database that
  // was not opened.
  if (!db.ok()) return {};
  BucketStats out;
  Status s = (*db)->View([&](Tx& tx) {
    Bucket b = tx.Root();
    for (const auto& name : path) {
      auto next = b.NestedBucket(B(name));
      if (!next) return Status::NotFound("no bucket " + name);
      b = *next;
    }
    out = b.Stats();
    // Each step down the path costs one cursor for its lookup, so the path {"top", "a-deep"} must
    // leave the count at 2.
    EXPECT_EQ(tx.stats().CursorCount, int64_t(path.size()));  // Stats makes none
    return Status::OK();
  });
  EXPECT_TRUE(s.ok()) << s.message();
  return out;
}

// The 13 fields as one comparable tuple, in declaration order.
auto Fields(const BucketStats& s) {
  return std::vector<int64_t>{
      s.BranchPageN, s.BranchOverflowN, s.LeafPageN,        s.LeafOverflowN, s.KeyN,
      s.Depth,       s.BranchAlloc,     s.BranchInuse,      s.LeafAlloc,     s.LeafInuse,
      s.BucketN,     s.InlineBucketN,   s.InlineBucketInuse};
}

// Fields not named in the set keep their defaults, and Fields compares them too, so a case also
// fails when something it does not mention is counted.
BucketStats Expect(std::initializer_list<std::pair<int64_t BucketStats::*, int64_t>> set) {
  BucketStats s;
  for (auto [field, v] : set) s.*field = v;
  return s;
}

using S = BucketStats;

TEST(BucketStats, FixedFigures) {
  struct Case {
    const char* name;
    ts::BucketSpec desc;
    std::vector<std::string> path;
    BucketStats want;
  } cases[] = {
      {"fresh database: one empty leaf",
       ts::BucketSpec(),
       {},
       Expect({{&S::LeafPageN, 1},
               {&S::Depth, 1},
               {&S::LeafAlloc, 4096},
               {&S::LeafInuse, 16},
               {&S::BucketN, 1}})},
      {"two plain keys: 16 + 2*16 + 6",
       ts::BucketSpec().Put("a", "xyz").Put("bc", ""),
       {},
       Expect({{&S::LeafPageN, 1},
               {&S::KeyN, 2},
               {&S::Depth, 1},
               {&S::LeafAlloc, 4096},
               {&S::LeafInuse, 54},
               {&S::BucketN, 1}})},
      {"one inline bucket: 16 + 16 + 1 + 50",
       ts::BucketSpec().Nest("b", ts::BucketSpec().Put("k", "v")),
       {},
       Expect({{&S::LeafPageN, 1},
               {&S::KeyN, 2},
               {&S::Depth, 2},
               {&S::LeafAlloc, 4096},
               {&S::LeafInuse, 83},
               {&S::BucketN, 2},
               {&S::InlineBucketN, 1},
               {&S::InlineBucketInuse, 34}})},
      {"the inline bucket itself",
       ts::BucketSpec().Nest("b", ts::BucketSpec().Put("k", "v").Put("l", "")),
       {"b"},
       Expect({{&S::KeyN, 2},
               {&S::Depth, 1},
               {&S::BucketN, 1},
               {&S::InlineBucketN, 1},
               {&S::InlineBucketInuse, 16 + 32 + 3}})},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Fields(StatsOf(ts::Build(c.desc), c.path)), Fields(c.want)) << c.name;
  }
}

TEST(BucketStats, BranchOverLeavesAndOverflow) {
  ts::BucketSpec desc;
  for (int i = 0; i < 9; ++i) desc.Put("k" + std::to_string(i), "v");
  // Nine keys at three per leaf fill exactly three leaves, which need one branch above them.
  desc.MaxKeysPerLeaf(3);
  BucketStats s = StatsOf(ts::Build(desc));
  EXPECT_EQ(s.BranchPageN, 1);
  EXPECT_EQ(s.LeafPageN, 3);
  EXPECT_EQ(s.KeyN, 9);
  EXPECT_EQ(s.Depth, 2);
  EXPECT_EQ(s.BranchAlloc, 4096);
  EXPECT_EQ(s.BranchInuse, 16 + 3 * 16 + 3 * 2);  // three 2-byte keys
  EXPECT_EQ(s.LeafInuse, 3 * (16 + 3 * 16 + 3 * 3));
  EXPECT_EQ(s.LeafAlloc, 3 * 4096);

  // One 10000-byte value: its leaf takes three slots (overflow 2).
  ts::BucketSpec big;
  // The leaf needs 10033 bytes, more than two pages of 4096 and less than three. It counts as one
  // leaf page with two overflow pages, while the allocation covers all three.
  big.Put("b", std::string(10000, 'x'));
  s = StatsOf(ts::Build(big));
  EXPECT_EQ(s.LeafPageN, 1);
  EXPECT_EQ(s.LeafOverflowN, 2);
  EXPECT_EQ(s.LeafAlloc, 3 * 4096);
  EXPECT_EQ(s.LeafInuse, 16 + 16 + 1 + 10000);
}

// A bucket of depth 2 holding buckets of depths 1 and 3: depth 2 + 3.
TEST(BucketStats, DepthContinuesThroughNestedBuckets) {
  ts::BucketSpec deep;  // leaves of two keys under branches of two: three levels
  for (int i = 0; i < 5; ++i) deep.Put("d" + std::to_string(i), "v");
  // Five keys need three leaves, one more than a branch of two can hold, so a second branch level
  // is needed above the first.
  deep.MaxKeysPerLeaf(2).MaxKeysPerBranch(2);
  ts::BucketSpec shallow;
  // NeverInline gives this bucket a leaf page of its own, which is the last 1 in the page sums
  // below.
  shallow.Put("s", "v").NeverInline();
  ts::BucketSpec top;
  top.Nest("a-deep", deep).Nest("b-shallow", shallow);
  // With the two nested buckets these make eight keys, so at three per leaf top has three leaves
  // under one branch.
  for (int i = 0; i < 6; ++i) top.Put("t" + std::to_string(i), "v");
  top.MaxKeysPerLeaf(3);
  ts::BucketSpec root;
  root.Nest("top", top);
  ts::Image img = ts::Build(root);

  BucketStats d = StatsOf(img, {"top", "a-deep"});
  ASSERT_EQ(d.Depth, 3);
  BucketStats s = StatsOf(img, {"top"});
  EXPECT_EQ(s.Depth, 5);
  EXPECT_EQ(s.BucketN, 3);
  // The keys that name nested buckets count as well: top's 8 are six plain keys and two bucket
  // names.
  EXPECT_EQ(s.KeyN, 8 + 5 + 1);
  EXPECT_EQ(s.LeafPageN, 3 + 3 + 1);
  EXPECT_EQ(s.BranchPageN, 1 + d.BranchPageN);
  EXPECT_EQ(s.LeafAlloc, (3 + 3 + 1) * 4096);
  EXPECT_EQ(StatsOf(img).Depth, 6);  // the root adds its own level
}

TEST(BucketStats, AddSumsAndKeepsTheDeeper) {
  BucketStats a = Expect({{&S::KeyN, 2}, {&S::Depth, 4}, {&S::InlineBucketInuse, 7}});
  a.Add(Expect({{&S::KeyN, 3}, {&S::Depth, 2}, {&S::LeafAlloc, 5}}));
  EXPECT_EQ(Fields(a),
            Fields(Expect(
                {{&S::KeyN, 5}, {&S::Depth, 4}, {&S::LeafAlloc, 5}, {&S::InlineBucketInuse, 7}})));
}

}  // namespace
}  // namespace vorn::pagestore
