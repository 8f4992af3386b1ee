// Salvage of files whose damage is known page by page: the keys on intact
// pages come back with the right source, the damaged pages are named, and
// no key comes back that the file's last sound commit does not hold (or
// that was never written).
#include "pagestore/salvage.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

constexpr uint32_t kPs = 4096;

struct Salvaged {
  // "path/key" -> "value source" (a bucket's value: "<bucket>")
  std::map<std::string, std::string> keys;
  SalvageReport report;
  std::vector<std::string> pagesOf;  // "path/key page" of every key
};

std::string Joined(const std::vector<std::string>& path, ByteView key) {
  std::string out;
  for (const std::string& name : path) out += name + "/";
  return out + key.ToString();
}

Salvaged SalvageImage(const std::string& bytes, bool free = false) {
  TempDir dir;
  Salvaged out;
  auto db = OpenBytes(dir, bytes);
  EXPECT_TRUE(db.ok()) << db.status().message();
  if (!db.ok()) return out;
  SalvageOptions options;
  options.free = free;
  Status s = (*db)->View([&](Tx& tx) -> Status {
    auto r = Salvage(tx, options, [&](const SalvagedKey& k) {
      const std::string name = Joined(*k.path, k.key);
      const std::string value = k.value.present() ? k.value.ToString() : "<bucket>";
      EXPECT_FALSE(out.keys.count(name)) << name << " given twice";
      out.keys[name] = value + " " + SalvageSourceName(k.source);
      return true;
    });
    if (!r.ok()) return r.status();
    out.report = *r;
    return Status::OK();
  });
  EXPECT_TRUE(s.ok()) << s.message();
  return out;
}

std::string Key(int i) { return "key" + std::to_string(1000 + i); }

// n keys under MaxKeysPerLeaf(4): a branch page over many leaves.
ts::BucketSpec Keys(int n, const std::string& value = "v") {
  ts::BucketSpec b;
  for (int i = 0; i < n; ++i) b.Put(Key(i), value + std::to_string(i));
  return b.MaxKeysPerLeaf(4);
}

void ZeroPage(std::string& bytes, uint64_t page) { std::memset(bytes.data() + page * kPs, 0, kPs); }

void GarblePage(std::string& bytes, uint64_t page) {
  for (uint64_t i = 0; i < kPs; ++i) bytes[page * kPs + i] = static_cast<char>((i * 131 + 7) % 251);
}

// The leaf page at or after `from` whose first element's key is `key`.
uint64_t LeafStartingWith(const std::string& bytes, uint64_t from, const std::string& key) {
  for (uint64_t id = from; (id + 1) * kPs <= bytes.size(); ++id) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data() + id * kPs);
    uint32_t flags;
    ByteView k, v;
    if (pageFlags(p) == leafPageFlag && pageCount(p) > 0 &&
        leafElementAt(p, kPs, 0, &flags, &k, &v) && k.ToString() == key)
      return id;
  }
  ADD_FAILURE() << "no leaf starts with " << key;
  return 0;
}

// A file of two committed states: `older` (txid 1, meta page 1) and
// `newer` (txid 2, meta page 0) laid out in pages of its own after it, as
// a store's commit writes a changed tree to fresh pages.
struct TwoStates {
  std::string bytes;
  uint64_t newerFirstPage = 0;
};

TwoStates Commit(const ts::BucketSpec& older, const ts::BucketSpec& newer) {
  ts::Image img = ts::Build(older);
  TwoStates out;
  uint64_t next = img.layout.page_count;
  out.newerFirstPage = next;
  const uint64_t root = ts::WriteTree(
      newer, kPs,
      [&](size_t slots) {
        const uint64_t id = next;
        next += slots;
        return id;
      },
      img.bytes);
  img.bytes.resize(next * kPs);
  ts::WriteMetaPage(img.bytes.data(), 0, kPs, root, 2, next, 2);
  ts::WriteMetaPage(img.bytes.data() + kPs, 1, kPs, img.layout.bucket_roots.at(""), 2, next, 1);
  out.bytes = std::move(img.bytes);
  return out;
}

TEST(Salvage, ASoundFileGivesEveryKeyFromTheNewestState) {
  ts::BucketSpec root = Keys(30);
  root.Nest("inline", ts::BucketSpec().Put("a", "1")).Nest("paged", Keys(20));
  const Salvaged s = SalvageImage(ts::Build(root).bytes);
  EXPECT_TRUE(s.report.unreadable.empty());
  EXPECT_EQ(s.keys.size(), 30u + 2 + 1 + 20);
  EXPECT_EQ(s.keys.at("inline/a"), "1 newest");
  EXPECT_EQ(s.keys.at("paged"), "<bucket> newest");
  EXPECT_EQ(s.report.keys[static_cast<int>(SalvageSource::Newest)], s.keys.size());
}

// A zeroed branch page: the bucket's leaves are no longer reached, and come
// back as orphans placed in the bucket whose hidden range covers them.
TEST(Salvage, AZeroedBranchPagesLeavesComeBackAsOrphansInTheirBucket) {
  ts::BucketSpec root;
  root.Nest("big", Keys(40)).Put("plain", "p");
  ts::Image img = ts::Build(root);
  const uint64_t branch = img.layout.bucket_roots.at("big");
  ZeroPage(img.bytes, branch);
  const Salvaged s = SalvageImage(img.bytes);
  ASSERT_EQ(s.report.unreadable.size(), 1u);
  EXPECT_EQ(s.report.unreadable[0].page, branch);
  EXPECT_NE(s.report.unreadable[0].reason.find("invalid page type"), std::string::npos)
      << s.report.unreadable[0].reason;
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(s.keys.at("big/" + Key(i)), "v" + std::to_string(i) + " orphan") << i;
  EXPECT_EQ(s.keys.at("plain"), "p newest");
  EXPECT_EQ(s.keys.at("big"), "<bucket> newest");
  EXPECT_EQ(s.keys.size(), 42u);
}

// A leaf overwritten with garbage: only its keys are missing, and the page
// is named.
TEST(Salvage, AGarbledLeafLosesOnlyItsOwnKeys) {
  ts::Image img = ts::Build(Keys(40));
  const uint64_t leaf = LeafStartingWith(img.bytes, 3, Key(8));
  GarblePage(img.bytes, leaf);
  const Salvaged s = SalvageImage(img.bytes);
  ASSERT_EQ(s.report.unreadable.size(), 1u);
  EXPECT_EQ(s.report.unreadable[0].page, leaf);
  std::set<std::string> expected;
  for (int i = 0; i < 40; ++i)
    if (i < 8 || i >= 12) expected.insert(Key(i));
  std::set<std::string> got;
  for (const auto& [k, v] : s.keys) {
    got.insert(k);
    EXPECT_EQ(v.substr(v.find(' ') + 1), "newest") << k;
  }
  EXPECT_EQ(got, expected);
}

// A torn newest commit: a leaf of the newest state was never written. Its
// key range is filled from the previous state; a key the newest commit
// deleted elsewhere stays deleted; the older state's pages are no orphans.
TEST(Salvage, ATornCommitIsFilledFromThePreviousStateInTheHiddenRangeOnly) {
  ts::BucketSpec older = Keys(40, "old");
  ts::BucketSpec newer;
  for (int i = 0; i < 40; ++i) {
    if (i == 2 || i == 10) continue;  // deleted by the newest commit
    newer.Put(Key(i), "new" + std::to_string(i));
  }
  newer.MaxKeysPerLeaf(4);
  TwoStates file = Commit(older, newer);
  // The newest state's leaves: [0 1 3 4] [5 6 7 8] [9 11 12 13] ...
  const uint64_t torn = LeafStartingWith(file.bytes, file.newerFirstPage, Key(9));
  ZeroPage(file.bytes, torn);
  const Salvaged s = SalvageImage(file.bytes);
  ASSERT_EQ(s.report.unreadable.size(), 1u);
  EXPECT_EQ(s.report.unreadable[0].page, torn);
  EXPECT_EQ(s.report.previousTxid, 1u);
  // The hidden range is [key1009, key1014): the previous state holds 9..13
  // there, 10 among them (deleted since, but hidden: nothing says so).
  for (int i = 9; i < 14; ++i)
    EXPECT_EQ(s.keys.at(Key(i)), "old" + std::to_string(i) + " previous");
  EXPECT_FALSE(s.keys.count(Key(2)));  // deleted by a readable part of the last commit
  EXPECT_EQ(s.keys.at(Key(0)), "new0 newest");
  EXPECT_EQ(s.keys.at(Key(39)), "new39 newest");
  EXPECT_EQ(s.keys.size(), 38u + 1);
  EXPECT_EQ(s.report.keys[static_cast<int>(SalvageSource::Orphan)], 0u);
}

// A branch element out of its page: the rest of that branch is hidden, from
// after the last key already given. Its leaves are intact: they come back
// as orphans in their bucket, and the older state adds nothing they hold.
TEST(Salvage, ABadBranchElementHidesTheRestOfItsBranchOnly) {
  TwoStates file = Commit(Keys(40, "old"), Keys(40, "new"));
  uint64_t root = 0;
  std::memcpy(&root, file.bytes.data() + metaRecordOffset + metaRootOffset, 8);
  ASSERT_GE(root, file.newerFirstPage);
  const uint32_t far = 0xFFFFFF;
  std::memcpy(
      file.bytes.data() + root * kPs + pageHeaderSize + 3 * branchPageElementSize + branchPosOffset,
      &far, 4);
  const Salvaged s = SalvageImage(file.bytes);
  ASSERT_EQ(s.report.unreadable.size(), 1u);
  EXPECT_EQ(s.report.unreadable[0].page, root);
  ASSERT_EQ(s.keys.size(), 40u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(s.keys.at(Key(i)), "new" + std::to_string(i) + " newest");
  for (int i = 12; i < 40; ++i) EXPECT_EQ(s.keys.at(Key(i)), "new" + std::to_string(i) + " orphan");
  EXPECT_EQ(s.report.keys[static_cast<int>(SalvageSource::Previous)], 0u);
}

// The leaf holding an inline bucket's header is damaged: the inline bucket
// and its keys come from the previous state.
TEST(Salvage, AnInlineBucketsParentLeafDamagedIsFilledFromThePreviousState) {
  ts::BucketSpec older;
  older.Nest("small", ts::BucketSpec().Put("a", "1").Put("b", "2")).Put("z", "old");
  ts::BucketSpec newer;
  newer.Nest("small", ts::BucketSpec().Put("a", "1").Put("b", "2")).Put("z", "new");
  TwoStates file = Commit(older, newer);
  const uint64_t leaf = LeafStartingWith(file.bytes, file.newerFirstPage, "small");
  GarblePage(file.bytes, leaf);
  const Salvaged s = SalvageImage(file.bytes);
  ASSERT_EQ(s.report.unreadable.size(), 1u);
  EXPECT_EQ(s.keys.at("small"), "<bucket> previous");
  EXPECT_EQ(s.keys.at("small/a"), "1 previous");
  EXPECT_EQ(s.keys.at("small/b"), "2 previous");
  EXPECT_EQ(s.keys.at("z"), "old previous");
}

// Older data on pages of the previous state only: given with --free alone,
// under lost+found, and only for keys no other source gave.
TEST(Salvage, OlderValuesOnFreePagesOnlyWithFree) {
  ts::BucketSpec older;
  older.Put("gone", "was here").Put("k", "old");
  ts::BucketSpec newer;
  newer.Put("k", "new");
  TwoStates file = Commit(older, newer);
  const Salvaged without = SalvageImage(file.bytes);
  EXPECT_TRUE(without.report.unreadable.empty());
  EXPECT_EQ(without.keys.size(), 1u);
  EXPECT_EQ(without.keys.at("k"), "new newest");

  const Salvaged with = SalvageImage(file.bytes, /*free=*/true);
  EXPECT_EQ(with.keys.at("k"), "new newest");
  const uint64_t oldLeaf = LeafStartingWith(file.bytes, 3, "gone");
  const std::string under = "lost+found/free page " + std::to_string(oldLeaf) + "/";
  EXPECT_EQ(with.keys.at(under + "gone"), "was here free");
  EXPECT_FALSE(with.keys.count(under + "k"));
  EXPECT_EQ(with.keys.size(), 2u);
}

// An orphan leaf whose keys no hidden range holds goes under lost+found.
TEST(Salvage, AnOrphanNoRangeHoldsGoesUnderLostAndFound) {
  ts::BucketSpec root;
  root.Nest("a", Keys(12)).Nest("b", Keys(12));
  ts::Image img = ts::Build(root);
  ZeroPage(img.bytes, img.layout.bucket_roots.at("a"));
  ZeroPage(img.bytes, img.layout.bucket_roots.at("b"));
  const Salvaged s = SalvageImage(img.bytes);
  EXPECT_EQ(s.report.unreadable.size(), 2u);
  // Both buckets' hidden ranges hold every key: no single home.
  int lost = 0;
  for (const auto& [k, v] : s.keys) {
    if (k.rfind("lost+found/page ", 0) == 0) {
      ++lost;
      EXPECT_EQ(v.substr(v.find(' ') + 1), "orphan") << k;
    }
  }
  EXPECT_EQ(lost, 24);
}

// Both meta pages zeroed: opened without a state, the page size is found
// from the page headers, and every key comes back as an orphan.
TEST(Salvage, WithoutAStateThePageSizeIsFoundAndEveryLeafIsAnOrphan) {
  for (uint32_t ps : {1024u, 8192u}) {
    SCOPED_TRACE(ps);
    ts::WriterOptions options;
    options.page_size = ps;
    ts::BucketSpec root;
    root.Nest("inner", Keys(30)).Put("top", "t");
    ts::Image img = ts::Build(root, options);
    std::memset(img.bytes.data(), 0, 2 * ps);
    TempDir dir;
    const std::string path = dir.File("db");
    ASSERT_TRUE(ts::WriteFile(path, img.bytes));
    EXPECT_FALSE(DB::Open(path, ReadOnly()).ok());
    Options o = ReadOnly();
    o.WithoutState = true;
    auto db = DB::Open(path, o);
    ASSERT_TRUE(db.ok()) << db.status().message();
    EXPECT_EQ((*db)->pageSize(), static_cast<int>(ps));
    std::set<std::string> keys;
    Status s = (*db)->View([&](Tx& tx) -> Status {
      auto r = Salvage(tx, SalvageOptions{}, [&](const SalvagedKey& k) {
        EXPECT_EQ(k.source, SalvageSource::Orphan);
        EXPECT_EQ(k.txid_, 0u);
        keys.insert(k.key.ToString());
        return true;
      });
      EXPECT_TRUE(r.ok());
      if (r.ok()) {
        EXPECT_EQ(r->unreadable.size(), 2u);  // the two meta pages
      }
      return Status::OK();
    });
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(keys.size(), 32u);
    EXPECT_TRUE(keys.count(Key(29)) && keys.count("top") && keys.count("inner"));
  }
}

}  // namespace
}  // namespace vorn::pagestore
