// Cursors and lookups: ordered walks over trees of one to three levels,
// Seek between pages, empty leaves, empty versus absent values, exact-match
// lookups, nested and inline buckets, unaligned nested values.
#include <map>
#include <random>

#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

ByteView B(const std::string& s) { return ByteView::Of(s); }

using KV = std::pair<std::string, std::string>;
using KVs = std::vector<KV>;
using Model = std::map<std::string, std::string>;

KVs All(const Model& m) { return KVs(m.begin(), m.end()); }

// Runs fn in a read view of the image and expects no error.
template <typename Fn>
void InView(const ts::Image& img, Fn fn) {
  TempDir dir;
  auto db = OpenBytes(dir, img.bytes);
  ASSERT_TRUE(db.ok()) << db.status().message();
  Status s = (*db)->View([&](Tx& tx) {
    fn(tx);
    return Status::OK();
  });
  EXPECT_TRUE(s.ok()) << s.message();
}

// The expected result of Seek(k) against a sorted model.
KV ModelSeek(const Model& m, const std::string& k) {
  auto it = m.lower_bound(k);
  if (it == m.end()) return {"<none>", ""};
  return *it;
}

KV Show(const KeyValue& kv) {
  if (kv.first.absent()) {
    EXPECT_TRUE(kv.second.absent());
    return {"<none>", ""};
  }
  return {kv.first.ToString(), kv.second.ToString()};
}

// Random keys (varied lengths, shared prefixes, empty values) in trees of
// one, two and three levels and several page sizes: the walk, every Seek
// and every Get agree with a sorted map.
TEST(Cursor, AgreesWithASortedModel) {
  struct Shape {
    uint32_t pageSize;
    size_t keys, perLeaf, perBranch;
    bool branched;
  } shapes[] = {
      {4096, 20, 0, 0, false},  // one leaf
      {4096, 600, 0, 0, true},  // branch over leaves, split by page size
      {8192, 300, 7, 0, true}, {16384, 400, 3, 0, true},
      {4096, 400, 4, 6, true},  // three and more levels
  };
  std::mt19937 rng(7);
  for (const auto& sh : shapes) {
    Model model;
    while (model.size() < sh.keys) {
      std::string k(1 + rng() % 12, 'a');
      for (char& c : k) c = char('a' + rng() % 4);  // many shared prefixes
      model[k] = (rng() % 5 == 0) ? "" : std::string(rng() % 40, char('0' + rng() % 10));
    }
    ts::BucketSpec desc;
    for (const auto& [k, v] : model) desc.Put(k, v);
    desc.MaxKeysPerLeaf(sh.perLeaf).MaxKeysPerBranch(sh.perBranch);
    ts::WriterOptions wo;
    wo.page_size = sh.pageSize;
    ts::Image img = ts::Build(desc, wo);
    ASSERT_EQ(img.layout.branch_pages.empty(), !sh.branched);

    InView(img, [&](Tx& tx) {
      auto walk = Walk(tx.Cursor());
      EXPECT_EQ(walk, All(model));
      EXPECT_EQ(tx.Cursor().CountAll(), model.size());

      Cursor c = tx.Cursor();
      for (const auto& [k, v] : model) {
        EXPECT_EQ(Show(c.Seek(B(k))), KV(k, v));
        ByteView got = tx.Root().Get(B(k));
        ASSERT_TRUE(got.present()) << k;  // an empty value is present
        EXPECT_EQ(got.ToString(), v);
        // Keys just above and just below k, which are often absent.
        for (const std::string& probe :
             {k + '\0', k.substr(0, k.size() - 1) + char(k.back() - 1)}) {
          EXPECT_EQ(Show(c.Seek(B(probe))), ModelSeek(model, probe)) << probe;
          EXPECT_EQ(tx.Root().Get(B(probe)).present(), model.count(probe) == 1) << probe;
        }
      }
      EXPECT_EQ(Show(c.Seek(B(""))), KV(*model.begin()));
      EXPECT_EQ(Show(c.Seek(B("zzz"))), ModelSeek(model, "zzz"));
      // Next from a Seek continues the walk.
      auto mid = std::next(model.begin(), model.size() / 2);
      c.Seek(B(mid->first));
      EXPECT_EQ(Show(c.Next()), KV(*std::next(mid)));
    });
  }
}

// Empty leaf pages between full ones are skipped by First, Next and Seek;
// a Seek that lands between two leaves yields the next leaf's first key.
TEST(Cursor, SkipsEmptyLeavesAndSeeksBetweenPages) {
  ts::BucketSpec desc;
  Model model;
  for (int i = 0; i < 12; ++i) {
    std::string k = "k" + std::to_string(10 + i * 2);
    desc.Put(k, "v" + k);
    model[k] = "v" + k;
  }
  desc.MaxKeysPerLeaf(3).EmptyLeafAfter(0).EmptyLeafAfter(1).EmptyLeafAfter(3);
  ts::Image img = ts::Build(desc);
  ASSERT_GE(img.layout.leaf_pages.size(), 7u);

  InView(img, [&](Tx& tx) {
    EXPECT_EQ(Walk(tx.Cursor()), All(model));
    EXPECT_EQ(tx.Cursor().CountAll(), 12u);
    Cursor c = tx.Cursor();
    for (int i = 0; i < 12; ++i) {
      std::string between = "k" + std::to_string(10 + i * 2 + 1);  // absent odd keys
      EXPECT_EQ(Show(c.Seek(B(between))), ModelSeek(model, between)) << between;
    }
    EXPECT_EQ(Show(c.Seek(B("k"))), KV(*model.begin()));
    EXPECT_EQ(Show(c.Seek(B("k99"))), KV("<none>", ""));
    // At the end the cursor stays put: Next keeps yielding nothing.
    c.Seek(B("k32"));
    EXPECT_EQ(Show(c.Next()).first, "<none>");
    EXPECT_EQ(Show(c.Next()).first, "<none>");
  });
}

TEST(Cursor, EmptyBucketYieldsNothing) {
  InView(ts::Build(ts::BucketSpec()), [](Tx& tx) {
    Cursor c = tx.Cursor();
    EXPECT_TRUE(c.First().first.absent());
    EXPECT_TRUE(c.Next().first.absent());
    EXPECT_TRUE(c.Seek(B("a")).first.absent());
    EXPECT_TRUE(c.Seek(B("")).first.absent());
    EXPECT_EQ(tx.Cursor().CountAll(), 0u);
    EXPECT_TRUE(tx.Root().Get(B("")).absent());
    EXPECT_FALSE(tx.Bucket(B("")).has_value());
  });
}

// Plain values, empty values and nested buckets under neighbouring keys.
TEST(Cursor, EmptyAbsentAndBucketValuesDiffer) {
  ts::BucketSpec desc;
  desc.Put("ab", "x").Put("abc", "").Nest("abd", ts::BucketSpec().Put("in", "side"));
  InView(ts::Build(desc), [](Tx& tx) {
    Bucket& root = tx.Root();
    ByteView empty = root.Get(B("abc"));
    EXPECT_TRUE(empty.present());
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(root.Get(B("abb")).absent());  // search ends on abc: no exact match
    EXPECT_TRUE(root.Get(B("abd")).absent());  // a bucket has no value
    EXPECT_FALSE(root.NestedBucket(B("abc")).has_value());
    EXPECT_FALSE(root.NestedBucket(B("ab")).has_value());
    EXPECT_FALSE(root.NestedBucket(B("abcc")).has_value());

    Cursor c = tx.Cursor();
    KeyValue kv = c.Seek(B("abc"));
    EXPECT_EQ(kv.first.str(), "abc");
    EXPECT_TRUE(kv.second.present() && kv.second.empty());
    kv = c.Next();
    EXPECT_EQ(kv.first.str(), "abd");
    EXPECT_TRUE(kv.second.absent());

    auto sub = root.NestedBucket(B("abd"));
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(sub->Get(B("in")).str(), "side");
  });
}

// Inline buckets (pages inside their parent's value) and buckets with pages
// of their own, three levels deep; also with values at odd addresses, which
// are read through an aligned copy.
TEST(Cursor, NestedAndInlineBuckets) {
  for (bool unaligned : {false, true}) {
    ts::BucketSpec big;
    for (int i = 0; i < 200; ++i) big.Put("n" + std::to_string(1000 + i), std::string(50, 'q'));
    big.Nest("tiny", ts::BucketSpec().Put("t1", "a").Put("t2", ""));
    ts::BucketSpec desc;
    desc.Nest("big", big)
        .Nest("small", ts::BucketSpec()
                           .Put("s1", "one")
                           .Put("s2", "two")
                           .Nest("e", ts::BucketSpec().ForceInline()))
        .Nest("forced", ts::BucketSpec().Put("f", "x").NeverInline());
    ts::WriterOptions wo;
    wo.unaligned_nested_values = unaligned;
    ts::Image img = ts::Build(desc, wo);
    ASSERT_FALSE(img.layout.inline_buckets.empty());

    InView(img, [&](Tx& tx) {
      auto bigB = tx.Bucket(B("big"));
      ASSERT_TRUE(bigB.has_value());
      EXPECT_FALSE(bigB->inline_bucket());
      EXPECT_EQ(Walk(bigB->Cursor()).size(), 201u);
      auto tiny = bigB->NestedBucket(B("tiny"));
      ASSERT_TRUE(tiny.has_value());
      EXPECT_TRUE(tiny->inline_bucket());
      EXPECT_EQ(Walk(tiny->Cursor()), (KVs{{"t1", "a"}, {"t2", ""}}));
      EXPECT_TRUE(tiny->Get(B("t2")).present());

      auto small = tx.Bucket(B("small"));
      ASSERT_TRUE(small.has_value());
      EXPECT_EQ(Walk(small->Cursor()), (KVs{{"e", "<bucket>"}, {"s1", "one"}, {"s2", "two"}}));
      EXPECT_EQ(Show(small->Cursor().Seek(B("s15"))), KV("s2", "two"));
      auto e = small->NestedBucket(B("e"));
      ASSERT_TRUE(e.has_value());
      EXPECT_TRUE(Walk(e->Cursor()).empty());

      auto forced = tx.Bucket(B("forced"));
      ASSERT_TRUE(forced.has_value());
      EXPECT_FALSE(forced->inline_bucket());
      EXPECT_EQ(forced->Get(B("f")).str(), "x");
    });
  }
}

// Values larger than a page live on pages with overflow slots.
TEST(Cursor, ValuesSpanningOverflowPages) {
  std::string large(10000, 'L');
  large[9999] = 'E';
  ts::BucketSpec desc;
  desc.Put("a", "small").Put("b", large).Put("c", "after");
  ts::Image img = ts::Build(desc);
  ASSERT_FALSE(img.layout.overflow_pages.empty());
  InView(img, [&](Tx& tx) {
    EXPECT_EQ(tx.Root().Get(B("b")).ToString(), large);
    EXPECT_EQ(Walk(tx.Cursor()).size(), 3u);
  });
}

}  // namespace
}  // namespace vorn::pagestore
