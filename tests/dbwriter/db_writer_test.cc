// Checks the writer's output with a small reader of its own that knows only
// the file format: meta -> root page -> branch/leaf elements -> nested values.
#include "dbwriter/db_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vorn::dbwriter {
namespace {

// Reads n bytes, at most 8, as a little-endian number, starting from the highest byte. Going byte
// by byte works at any address and on any host: 34 12 gives 0x1234.
uint64_t Le(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// 64-bit FNV-1a: xor the byte in first, then multiply. The product wraps modulo 2^64, which the
// hash relies on.
uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// All fields but the last are read from the page; computed is the hash worked out afresh, so a
// meta is intact when checksum equals computed.
struct Meta {
  uint32_t magic, version, page_size;
  uint64_t root, freelist, pgid, txid, checksum, computed;
};

// Meta i sits on page i, after the 16-byte page header. The hash covers the 56 bytes in front of
// the stored checksum, including those at 12 and 24 that are not decoded here.
Meta ReadMeta(const std::string& bytes, uint32_t ps, int i) {
  const uint8_t* r = reinterpret_cast<const uint8_t*>(bytes.data()) + size_t(i) * ps + 16;
  return Meta{uint32_t(Le(r, 4)), uint32_t(Le(r + 4, 4)), uint32_t(Le(r + 8, 4)),
              Le(r + 16, 8),      Le(r + 32, 8),          Le(r + 40, 8),
              Le(r + 48, 8),      Le(r + 56, 8),          Fnv1a(r, 56)};
}

// The overflow field counts the extra pages that follow the first one, so a page spans overflow +
// 1 slots.
struct Page {
  uint16_t flags, count;
  uint32_t overflow;
};

// One key as the reader sees it; nested buckets are read recursively.
struct Entry {
  std::string key;
  bool bucket = false;
  std::string value;     // plain value
  // Kept as a number for alignment checks only, because the value field is a copy that lives
  // elsewhere. For entries of an inline bucket the buffer it points into is gone once Nested
  // returns.
  uintptr_t value_addr;  // where the value bytes sit in memory
};

class Reader {
 public:
  // Keeps a reference to the image's bytes, so the image must outlive the reader.
  explicit Reader(const Image& img) : bytes_(img.bytes), ps_(img.layout.page_size) {}

  const uint8_t* PageAt(uint64_t id) const {
    // The + 1 on the right turns "less than" into "at most", so the last page passes: in a 5-page
    // image of 4096-byte pages, id 4 gives 20480 < 20481.
    EXPECT_LT((id + 1) * ps_, bytes_.size() + 1) << "page " << id << " beyond the image";
    return reinterpret_cast<const uint8_t*>(bytes_.data()) + id * ps_;
  }
  static Page Header(const uint8_t* p) {
    return Page{uint16_t(Le(p + 8, 2)), uint16_t(Le(p + 10, 2)), uint32_t(Le(p + 12, 4))};
  }
  uint64_t CurrentRoot() const {
    Meta a = ReadMeta(bytes_, ps_, 0), b = ReadMeta(bytes_, ps_, 1);
    // The higher txid wins, whichever page it is on; checksums are not looked at here.
    return (a.txid < b.txid ? b : a).root;
  }

  // Keys of the tree under page id, in page order; records the depth.
  std::vector<Entry> Walk(uint64_t id, int depth = 1) {
    const uint8_t* p = PageAt(id);
    Page h = Header(p);
    max_depth = std::max(max_depth, depth);
    if (h.flags == 0x01) {
      std::vector<Entry> all;
      for (int i = 0; i < h.count; ++i) {
        const uint8_t* e = p + 16 + 16 * i;
        // A branch element is 16 bytes: key offset, key length and the child's page id. The offset
        // counts from the element itself, not from the page.
        std::string branch_key(reinterpret_cast<const char*>(e + Le(e, 4)), Le(e + 4, 4));
        std::vector<Entry> sub = Walk(Le(e + 8, 8), depth + 1);
        // A branch key is the first key of its child (an empty child has a
        // key between its neighbours instead).
        if (!sub.empty()) {
          EXPECT_EQ(branch_key, sub.front().key);
        }
        if (!all.empty()) {
          // Compares with the last key of all earlier children. Together with the first-key check
          // above this proves the order across page borders, not just within a leaf.
          EXPECT_LT(all.back().key, branch_key);
        }
        for (auto& s : sub) all.push_back(std::move(s));
      }
      return all;
    }
    EXPECT_EQ(h.flags, 0x02) << "page " << id;
    size_t used = LeafUsed(p);
    // The data may run on into the overflow slots, so the limit is the whole span rather than one
    // page.
    EXPECT_LE(used, size_t(h.overflow + 1) * ps_) << "leaf " << id << " runs past its slots";
    if (h.count == 0) ++empty_leaves;
    return LeafEntries(p);
  }

  // Finds the end of the last element's value, which is the end of the data because keys and
  // values are stored in element order. An empty page is handled first, as it has no last element
  // and uses only its header.
  static size_t LeafUsed(const uint8_t* p) {
    Page h = Header(p);
    if (h.count == 0) return 16;
    const uint8_t* last = p + 16 + 16 * (h.count - 1);
    return 16 + 16 * (h.count - 1) + Le(last + 4, 4) + Le(last + 8, 4) + Le(last + 12, 4);
  }
  static std::vector<Entry> LeafEntries(const uint8_t* p) {
    std::vector<Entry> out;
    for (int i = 0; i < Header(p).count; ++i) {
      const uint8_t* e = p + 16 + 16 * i;
      // Only the key has an offset, again counted from the element; the value starts right behind
      // the key. Bit 0 of the element's flags marks a nested bucket.
      const char* k = reinterpret_cast<const char*>(e + Le(e + 4, 4));
      size_t ks = Le(e + 8, 4), vs = Le(e + 12, 4);
      out.push_back(Entry{std::string(k, ks), (Le(e, 4) & 1) != 0, std::string(k + ks, vs),
                          reinterpret_cast<uintptr_t>(k + ks)});
    }
    return out;
  }

  // Keys of a nested bucket from its stored value (copied to aligned memory
  // first, as a reader must).
  std::vector<Entry> Nested(const Entry& e) {
    EXPECT_TRUE(e.bucket);
    // Rounds up to whole 8-byte words and adds a spare one, so the buffer is never empty: 50 bytes
    // take 57 / 8 = 7 words plus 1.
    std::vector<uint64_t> aligned((e.value.size() + 7) / 8 + 1);
    std::memcpy(aligned.data(), e.value.data(), e.value.size());
    const uint8_t* v = reinterpret_cast<const uint8_t*>(aligned.data());
    uint64_t root = Le(v, 8);
    // A stored bucket starts with 16 bytes, root page and sequence. A nonzero root leads to pages
    // of its own, walked from depth 1 again; zero means that a leaf page follows right here in the
    // value.
    if (root != 0) return Walk(root);
    EXPECT_EQ(Header(v + 16).flags, 0x02);
    // The value must end exactly where the inline page's data ends, with no padding after it.
    EXPECT_EQ(e.value.size(), 16 + LeafUsed(v + 16)) << "inline value length";
    return LeafEntries(v + 16);
  }

  // Both counters add up over all walks of this reader, so a test that wants the depth of one tree
  // resets this first. Inline leaves are not counted, since they do not pass through Walk.
  int max_depth = 0;
  int empty_leaves = 0;

 private:
  const std::string& bytes_;
  uint64_t ps_;
};

std::string Key(int i) {
  char buf[16];
  // Zero padding makes byte order equal number order (k000009 before k000010) up to i = 999999.
  // Each key is 7 bytes, which the size sums in the tests count on.
  std::snprintf(buf, sizeof buf, "k%06d", i);
  return buf;
}

// The counterpart of Keys: n and value_size must be those the bucket was made with. The size check
// comes first because the loop indexes got up to n - 1.
void ExpectKeys(const std::vector<Entry>& got, int n, size_t value_size) {
  ASSERT_EQ(got.size(), size_t(n));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(got[i].key, Key(i));
    EXPECT_EQ(got[i].value, std::string(value_size, char('a' + i % 26))) << got[i].key;
  }
}

// The value's letter depends on i, so a value stored under the wrong key shows up, except for keys
// a multiple of 26 apart.
BucketSpec Keys(int n, size_t value_size) {
  BucketSpec b;
  // Added in reverse so the writer has to sort.
  for (int i = n - 1; i >= 0; --i) b.Put(Key(i), std::string(value_size, char('a' + i % 26)));
  return b;
}

TEST(DbWriter, MetaPagesCarryChecksumsAndAlternatingTxids) {
  for (uint64_t txid : {1ull, 2ull, 7ull}) {
    SCOPED_TRACE(txid);
    Image img = Build(BucketSpec().Put("a", "1"), WriterOptions{.txid = txid});
    ASSERT_EQ(img.bytes.size(), img.layout.page_count * 4096);
    // The current meta is on page txid % 2 and the other one carries txid - 1: for 7, meta 1 holds
    // 7 and meta 0 holds 6.
    Meta cur = ReadMeta(img.bytes, 4096, int(txid % 2));
    Meta old = ReadMeta(img.bytes, 4096, int(1 - txid % 2));
    EXPECT_EQ(cur.txid, txid);
    EXPECT_EQ(old.txid, txid - 1);
    for (const Meta& m : {cur, old}) {
      EXPECT_EQ(m.magic, 0xED0CDAEDu);
      EXPECT_EQ(m.version, 2u);
      EXPECT_EQ(m.page_size, 4096u);
      EXPECT_EQ(m.freelist, 2u);
      EXPECT_EQ(m.pgid, img.layout.page_count);
      EXPECT_EQ(m.checksum, m.computed);
      // With default options both metas name the same root, so either one leads to the data.
      EXPECT_EQ(m.root, img.layout.bucket_roots.at(""));
      EXPECT_LT(m.root, m.pgid);
    }
    // Page 2 is the one both metas name as the freelist; its flags field, at byte 8 of the page,
    // must be 0x10.
    EXPECT_EQ(Le(reinterpret_cast<const uint8_t*>(img.bytes.data()) + 2 * 4096 + 8, 2), 0x10u);
  }

  // With the older meta on a root of its own, that root is an empty leaf.
  Image img =
      Build(BucketSpec().Put("a", "1"), WriterOptions{.txid = 4, .both_metas_current = false});
  // 4 is even, so meta 0 is current and meta 1 the older one.
  Meta old = ReadMeta(img.bytes, 4096, 1);
  EXPECT_EQ(old.root, img.layout.previous_root);
  EXPECT_NE(old.root, ReadMeta(img.bytes, 4096, 0).root);
  Reader r(img);
  EXPECT_TRUE(r.Walk(old.root).empty());
  EXPECT_EQ(r.Walk(r.CurrentRoot()).size(), 1u);
}

TEST(DbWriter, DamageKnobsBreakOrKeepTheChecksum) {
  Image img = Build(BucketSpec().Put("a", "1"));
  // The two kinds of damage differ: a changed txid still gets a matching checksum, so the meta
  // stays valid, while BreakChecksum makes the stored sum disagree with the contents.
  damage::SetMetaTxid(img, 0, 9);
  Meta m = ReadMeta(img.bytes, 4096, 0);
  EXPECT_EQ(m.txid, 9u);
  EXPECT_EQ(m.checksum, m.computed);
  damage::BreakChecksum(img, 1);
  m = ReadMeta(img.bytes, 4096, 1);
  EXPECT_NE(m.checksum, m.computed);
  uint64_t root = img.layout.bucket_roots.at("");
  damage::SetLeafElement(img, root, 0, 1, 7, 8, 9);
  // Reads the raw element instead of using Reader, because an offset of 7 and a value length of 9
  // no longer describe real data. Flags are at byte 0, the key offset at 4, the value length at
  // 12.
  const uint8_t* e = reinterpret_cast<const uint8_t*>(img.bytes.data()) + root * 4096 + 16;
  EXPECT_EQ(Le(e, 4), 1u);
  EXPECT_EQ(Le(e + 4, 4), 7u);
  EXPECT_EQ(Le(e + 12, 4), 9u);
}

TEST(DbWriter, PacksTwoPlainKeysExactly) {
  // Added out of order, so the layout below also shows that the writer sorts.
  Image img = Build(BucketSpec().Put("bc", "").Put("a", "xyz"));
  uint64_t root = img.layout.bucket_roots.at("");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(img.bytes.data()) + root * 4096;
  EXPECT_EQ(Reader::Header(p).flags, 0x02);
  ASSERT_EQ(Reader::Header(p).count, 2);
  // Element 0 at 16, element 1 at 32, data from 48: "a" "xyz" "bc".
  EXPECT_EQ(Le(p + 16 + 4, 4), 32u);
  // "bc" starts at 48 + 4 = 52, after "a" and "xyz", and its element is at 32: 52 - 32 = 20.
  EXPECT_EQ(Le(p + 32 + 4, 4), 20u);
  EXPECT_EQ(Le(p + 32 + 12, 4), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 48), 6), "axyzbc");
  // The last key starts at 52, is 2 bytes long and has an empty value: 52 + 2 = 54.
  EXPECT_EQ(Reader::LeafUsed(p), 54u);
}

TEST(DbWriter, SmallNestedBucketIsInlineWithExactImage) {
  Image img = Build(BucketSpec().Nest("b", BucketSpec().Put("k", "v")));
  uint64_t root = img.layout.bucket_roots.at("");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(img.bytes.data()) + root * 4096;
  std::vector<Entry> top = Reader::LeafEntries(p);
  ASSERT_EQ(top.size(), 1u);
  ASSERT_TRUE(top[0].bucket);
  const std::string& v = top[0].value;
  // 16 bytes of bucket header, 16 of page header, 16 for one element and 2 for "kv".
  ASSERT_EQ(v.size(), 50u);
  const uint8_t* u = reinterpret_cast<const uint8_t*>(v.data());
  EXPECT_EQ(Le(u, 8), 0u);       // root 0: inline
  EXPECT_EQ(Le(u + 8, 8), 0u);   // sequence
  EXPECT_EQ(Le(u + 16, 8), 0u);  // page id
  EXPECT_EQ(Reader::Header(u + 16).flags, 0x02);
  EXPECT_EQ(Reader::Header(u + 16).count, 1);
  // Offsets inside the inline page also count from the element: it is at 32 and the key at 48.
  EXPECT_EQ(Le(u + 32 + 4, 4), 16u);
  EXPECT_EQ(v.substr(48), "kv");
  // Page header 16, element 16, key 1 and the 50-byte value.
  EXPECT_EQ(Reader::LeafUsed(p), 83u);
  EXPECT_EQ(img.layout.inline_buckets, std::vector<std::string>{"b"});
  // An inline bucket has no page of its own, so it is listed by name and has no entry among the
  // roots.
  EXPECT_EQ(img.layout.bucket_roots.count("b"), 0u);
}

TEST(DbWriter, InlineOrPagedAsTheRulesAndKnobsSay) {
  BucketSpec big = Keys(40, 20);  // 16 + 40 * 43 bytes: over a quarter of 4096
  BucketSpec root;
  root.Nest("small", Keys(3, 2))
      .Nest("paged", Keys(3, 2).NeverInline())
      .Nest("big", big)
      .Nest("forced", Keys(40, 20).ForceInline())
      .Nest("outer", BucketSpec().Nest("inner", Keys(1, 1)));  // holds a bucket: never inline
  Image img = Build(root);
  Reader r(img);
  std::vector<Entry> top = r.Walk(r.CurrentRoot());
  ASSERT_EQ(top.size(), 5u);
  // The first 8 bytes of a stored bucket are its root page id, so 0 means inline and other values
  // can be compared with the layout.
  auto root_of = [&](const std::string& name) {
    for (const Entry& e : top)
      if (e.key == name) return Le(reinterpret_cast<const uint8_t*>(e.value.data()), 8);
    ADD_FAILURE() << name;
    return uint64_t(0);
  };
  EXPECT_EQ(root_of("small"), 0u);
  EXPECT_EQ(root_of("forced"), 0u);
  EXPECT_EQ(root_of("paged"), img.layout.bucket_roots.at("paged"));
  EXPECT_EQ(root_of("big"), img.layout.bucket_roots.at("big"));
  EXPECT_EQ(root_of("outer"), img.layout.bucket_roots.at("outer"));
  // Nested buckets are named by their path, joined with a slash. This one is small enough to be
  // inline inside the paged "outer".
  EXPECT_EQ(img.layout.bucket_roots.count("outer/inner"), 0u);
  for (const Entry& e : top) {
    SCOPED_TRACE(e.key);
    std::vector<Entry> sub = r.Nested(e);
    // The only entry of "outer" is itself a bucket, so its keys are one more Nested call away.
    if (e.key == "outer") {
      ASSERT_EQ(sub.size(), 1u);
      ExpectKeys(r.Nested(sub[0]), 1, 1);
    } else {
      bool large = e.key == "big" || e.key == "forced";
      ExpectKeys(sub, large ? 40 : 3, large ? 20 : 2);
    }
  }
}

TEST(DbWriter, KeysStayInOrderAcrossTwoAndThreeLevelTrees) {
  struct Case {
    const char* name;
    BucketSpec desc;
    int keys;
    size_t value_size;
    // Pages on the way from the bucket's root to a leaf, both included.
    int depth;
  };
  // By knobs: 24 keys fill 6 leaves, 2 branches and 1 root, so depth 3; 50 keys fill 13 leaves,
  // then 5, 2 and 1 branches, so depth 4. By size: 60000 keys of 16 + 7 + 1 = 24 bytes need at
  // least 353 leaves, more than the 177 elements of 23 bytes that one branch page can hold.
  Case cases[] = {
      {"two levels by size", Keys(1000, 100), 1000, 100, 2},
      {"three levels by knobs", Keys(24, 3).MaxKeysPerLeaf(4).MaxKeysPerBranch(3), 24, 3, 3},
      {"four levels by knobs", Keys(50, 3).MaxKeysPerLeaf(4).MaxKeysPerBranch(3), 50, 3, 4},
      {"three levels by size", Keys(60000, 1), 60000, 1, 3},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img = Build(BucketSpec().Nest("b", c.desc));
    Reader r(img);
    std::vector<Entry> top = r.Walk(r.CurrentRoot());
    ASSERT_EQ(top.size(), 1u);
    // The walk of the root bucket has already set this; only the depth of "b" is wanted.
    r.max_depth = 0;
    ExpectKeys(r.Nested(top[0]), c.keys, c.value_size);
    EXPECT_EQ(r.max_depth, c.depth);
    EXPECT_FALSE(img.layout.branch_pages.empty());
  }
}

TEST(DbWriter, EmptyLeafSitsBetweenFullOnes) {
  // 20 keys at 8 to a leaf make leaves of 8, 8 and 4. An empty one after leaf 0 and one after leaf
  // 2 bring the total to 5.
  Image img = Build(Keys(20, 1).MaxKeysPerLeaf(8).EmptyLeafAfter(0).EmptyLeafAfter(2));
  Reader r(img);
  ExpectKeys(r.Walk(r.CurrentRoot()), 20, 1);
  EXPECT_EQ(r.empty_leaves, 2);
  EXPECT_EQ(img.layout.leaf_pages.size(), 5u);
}

TEST(DbWriter, LargeValueGetsOverflowSlots) {
  std::string large(10000, 'x');
  Image img = Build(BucketSpec().Put("a", "1").Put("b", large).Put("c", "3"));
  ASSERT_EQ(img.layout.overflow_pages.size(), 1u);
  // The list names the first page of the span, the one with the header, not the slots after it.
  uint64_t id = img.layout.overflow_pages[0];
  Reader r(img);
  Page h = Reader::Header(r.PageAt(id));
  EXPECT_EQ(h.overflow, 2u);  // 16 + 16 + 1 + 10000 bytes need three slots
  // The large value has this leaf to itself; "a" and "c" are on others.
  EXPECT_EQ(h.count, 1);
  std::vector<Entry> all = r.Walk(r.CurrentRoot());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].value, large);
  // Nothing else was placed in the slots the large page spans.
  for (uint64_t other : img.layout.leaf_pages) EXPECT_TRUE(other <= id || other > id + 2) << other;
}

TEST(DbWriter, UnalignedNestedValuesAreUnalignedAndStillRead) {
  BucketSpec root;
  // Keys of lengths 1..8 before inline and paged buckets, so without the
  // writer's help some values would land on 8-byte boundaries.
  for (int len = 1; len <= 8; ++len) {
    // Each length has its own letter ("b", "cc", "ddd"), so no two names clash; the suffixes "p"
    // and "v" mark the paged bucket and the plain value.
    root.Nest(std::string(size_t(len), char('a' + len)), Keys(2, 1));
    root.Nest(std::string(size_t(len), char('a' + len)) + "p", Keys(2, 1).NeverInline());
    root.Put(std::string(size_t(len), char('a' + len)) + "v", std::string(size_t(len), 'v'));
  }
  root.Nest(
      "z", BucketSpec().ForceInline().Nest("in", Keys(2, 1)).Nest("inp", Keys(2, 1).NeverInline()));
  Image img = Build(root, WriterOptions{.unaligned_nested_values = true});
  Reader r(img);
  std::vector<Entry> top = r.Walk(r.CurrentRoot());
  // Three entries for each of 8 lengths, plus "z". Of these 2 * 8 + 1 = 17 are buckets.
  ASSERT_EQ(top.size(), 25u);
  int buckets = 0;
  for (const Entry& e : top) {
    if (!e.bucket) continue;
    ++buckets;
    EXPECT_NE(e.value_addr % 8, 0u) << e.key;
    if (e.key == "z") {
      // Inside the inline image the values are unaligned relative to the
      // image's aligned copy, which is where a reader finds them.
      std::vector<Entry> inner = r.Nested(e);
      ASSERT_EQ(inner.size(), 2u);
      for (const Entry& in : inner) {
        EXPECT_NE(in.value_addr % 8, 0u) << "z/" << in.key;
        ExpectKeys(r.Nested(in), 2, 1);
      }
    } else {
      ExpectKeys(r.Nested(e), 2, 1);
    }
  }
  EXPECT_EQ(buckets, 17);
}

TEST(DbWriter, OtherPageSizes) {
  for (uint32_t ps : {512u, 4096u, 8192u, 16384u}) {
    SCOPED_TRACE(ps);
    BucketSpec root;
    // A value of ps + 1 bytes cannot fit one page of any size tried, so each round has an overflow
    // page.
    root.Nest("many", Keys(3000, 10)).Nest("tiny", Keys(2, 1)).Put("big", std::string(ps + 1, 'q'));
    Image img = Build(root, WriterOptions{.page_size = ps});
    ASSERT_EQ(img.bytes.size(), img.layout.page_count * ps);
    EXPECT_EQ(ReadMeta(img.bytes, ps, 0).page_size, ps);
    EXPECT_EQ(ReadMeta(img.bytes, ps, 1).checksum, ReadMeta(img.bytes, ps, 1).computed);
    Reader r(img);
    std::vector<Entry> top = r.Walk(r.CurrentRoot());
    ASSERT_EQ(top.size(), 3u);
    // Entries come back sorted by key, not as added: "big", "many", "tiny".
    EXPECT_EQ(top[0].value, std::string(ps + 1, 'q'));
    ExpectKeys(r.Nested(top[1]), 3000, 10);
    ExpectKeys(r.Nested(top[2]), 2, 1);
    EXPECT_FALSE(img.layout.overflow_pages.empty());
  }
}

// A file larger than memory is written a window at a time: each nested
// bucket's pages into a window of their own, then the root naming them by
// their root pages. The pages must be the very pages Build lays out.
TEST(DbWriter, WindowedWriteGivesBuildsPages) {
  constexpr uint32_t ps = 4096;
  BucketSpec whole;
  whole.Nest("a", Keys(3000, 10)).Nest("b", BucketSpec().Nest("in", Keys(2, 1)).Put("x", "y"));
  whole.Nest("c", Keys(10, 5000));
  const Image built = Build(whole);

  std::string file(3 * ps, '\0');
  WindowWriter writer(ps, 3);
  auto append = [&](const BucketSpec& tree) {
    WindowWriter::Window w = writer.Write(tree);
    EXPECT_EQ(file.size(), w.first_page * ps);
    file += w.bytes;
    return w.root;
  };
  BucketSpec root;
  for (const auto& item : whole.items())
    root.Nest(item.key, BucketSpec().ExistingRoot(append(*item.child)));
  const uint64_t root_page = append(root);
  ASSERT_EQ(writer.next_page(), built.layout.page_count);
  EXPECT_EQ(root_page, built.layout.bucket_roots.at(""));
  EXPECT_EQ(file.substr(3 * ps), built.bytes.substr(3 * ps));

  std::string window;
  EXPECT_DEATH(WriteTree(
                   Keys(1, 1), ps, [](size_t) { return uint64_t{2}; }, window, 3),
               "before the window");
}

}  // namespace
}  // namespace vorn::dbwriter
