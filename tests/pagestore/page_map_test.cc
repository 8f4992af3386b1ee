// Both committed states of one file and the map of every page: the map's
// rows against the writer's own record of what it wrote, the previous
// state chosen and refused, a broken newest meta page and a torn commit.
#include "pagestore/page_map.h"

#include "pagestore/check.h"
#include "pagestore/meta_slots.h"
#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

ts::BucketSpec Big() {
  ts::BucketSpec big;
  for (int i = 0; i < 6; ++i) big.Put("k" + std::to_string(i), "v");
  big.MaxKeysPerLeaf(2).NeverInline();
  return big;
}

ts::BucketSpec Config(int keys) {
  ts::BucketSpec cfg;
  for (int i = 0; i < keys; ++i) cfg.Put("c" + std::to_string(i), std::string(900, 'x'));
  return cfg.NeverInline();
}

// The older state; the newer one keeps "big" where it was (pages both share)
// and writes "cfg" afresh with one more key.
ts::TwoStates Sample() {
  ts::BucketSpec older;
  older.Nest("big", Big()).Nest("cfg", Config(2)).Put("v", "1");
  ts::WriterOptions options;
  options.txid = 42;
  return ts::BuildTwoStates(
      older,
      [](const ts::Layout& was) {
        ts::BucketSpec newer;
        newer.Nest("big", ts::BucketSpec().ExistingRoot(was.bucket_roots.at("big")))
            .Nest("cfg", Config(5))
            .Nest("small", ts::BucketSpec().Put("a", "1"))
            .Put("v", "2");
        return newer;
      },
      options);
}

struct Opened {
  TempDir dir;
  std::unique_ptr<DB> db;
};

std::unique_ptr<Opened> OpenImage(const ts::Image& img) {
  auto o = std::make_unique<Opened>();
  auto db = OpenBytes(o->dir, img.bytes);
  EXPECT_TRUE(db.ok()) << db.status().message();
  if (db.ok()) o->db = std::move(*db);
  return o;
}

std::string Joined(const std::vector<std::string>& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) out += (i ? "/" : "") + path[i];
  return out;
}

// Every page the writer recorded appears in the map as written: kind,
// owner, count, overflow (its slots continuing it), level, reached once.
void ExpectPagesAsWritten(const PageMap& map, const ts::Layout& layout) {
  for (const auto& [id, note] : layout.pages) {
    SCOPED_TRACE("page " + std::to_string(id));
    ASSERT_LT(id, map.pages().size());
    const PageRecord& r = map.pages()[id];
    EXPECT_EQ(r.kind, note.kind == 'b' ? PageKind::Branch : PageKind::Leaf);
    EXPECT_EQ(r.use, PageUse::Tree);
    EXPECT_EQ(Joined(map.BucketPath(r.bucket)), note.owner);
    EXPECT_EQ(r.count, note.count);
    EXPECT_EQ(r.overflow, note.overflow);
    EXPECT_EQ(r.level, note.level);
    EXPECT_FALSE(r.shared);
    EXPECT_EQ(map.ProblemOf(id), "");
    for (uint64_t c = id + 1; c <= id + note.overflow; ++c) {
      EXPECT_EQ(map.pages()[c].kind, PageKind::Continuation);
      EXPECT_EQ(map.pages()[c].parent, id);
    }
  }
}

TEST(PageMap, NewestStateRowsMatchTheWriter) {
  ts::TwoStates two = Sample();
  auto o = OpenImage(two.image);
  auto map = PageMap::Build(*o->db, 100);
  ASSERT_TRUE(map.ok()) << map.status().message();
  EXPECT_TRUE(map->report().ok()) << map->problems().size();
  EXPECT_EQ(map->stateTxid(), 42u);
  EXPECT_EQ(map->pages().size(), two.image.bytes.size() / two.image.layout.page_size);

  ExpectPagesAsWritten(*map, two.image.layout);
  // The kept bucket's pages are the older state's, reached by the newer one.
  for (const auto& [id, note] : two.older.pages) {
    if (note.owner != "big") continue;
    EXPECT_EQ(map->pages()[id].use, PageUse::Tree) << id;
    EXPECT_EQ(Joined(map->BucketPath(map->pages()[id].bucket)), "big");
  }
  for (uint64_t id : two.freed) EXPECT_EQ(map->pages()[id].use, PageUse::Free) << id;
  EXPECT_EQ(map->pages()[0].use, PageUse::Meta);
  EXPECT_EQ(map->pages()[1].kind, PageKind::Meta);
  EXPECT_EQ(map->pages()[two.newer_freelist].use, PageUse::Freelist);
  EXPECT_EQ(map->pages()[two.newer_freelist].bytesUsed, 16 + 8 * two.freed.size());
  for (uint64_t id = 0; id < map->pages().size(); ++id) EXPECT_FALSE(map->Unusual(id)) << id;
}

TEST(PageMap, PlacesNameTheElementFollowedAtEachBranch) {
  ts::BucketSpec root;
  ts::BucketSpec wide;
  for (int i = 0; i < 12; ++i) wide.Put("k" + std::to_string(10 + i), "v");
  wide.MaxKeysPerLeaf(1).MaxKeysPerBranch(3).NeverInline();
  root.Nest("wide", wide);
  ts::Image img = ts::Build(root);
  auto o = OpenImage(img);
  auto map = PageMap::Build(*o->db, 100);
  ASSERT_TRUE(map.ok());
  const uint64_t top = img.layout.bucket_roots.at("wide");
  EXPECT_EQ(map->Place(top), "/");
  // 12 leaves, 4 branches over them, 2 above those, the root: at most
  // three children each, the last branch taking what is left.
  EXPECT_EQ(map->pages()[top].level, 3);
  std::vector<uint64_t> leaves;
  for (const auto& [id, note] : img.layout.pages)
    if (note.owner == "wide" && note.kind == 'l') leaves.push_back(id);
  ASSERT_EQ(leaves.size(), 12u);
  EXPECT_EQ(map->Place(leaves[0]), "/0/0/0");
  EXPECT_EQ(map->Place(leaves[4]), "/0/1/1");
  EXPECT_EQ(map->Place(leaves[11]), "/1/0/2");
  ExpectPagesAsWritten(*map, img.layout);
}

TEST(PageMap, PreviousStateReadsTheOlderMetaPage) {
  ts::TwoStates two = Sample();
  auto o = OpenImage(two.image);
  ASSERT_TRUE(o->db->ChooseState(StateChoice::Previous).ok());
  EXPECT_EQ(*o->db->NewestTxid(), 41u);
  auto map = PageMap::Build(*o->db, 100);
  ASSERT_TRUE(map.ok());
  EXPECT_TRUE(map->report().ok()) << (map->problems().empty() ? "" : map->problems()[0]);
  EXPECT_EQ(map->report().inUseWhy, "previous state");
  EXPECT_EQ(map->report().inUse, 1);  // txid 41 is in slot 1
  ExpectPagesAsWritten(*map, two.older);
  // The newer commit's pages lie past the older high-water mark.
  for (const auto& [id, note] : two.image.layout.pages) {
    EXPECT_EQ(map->pages()[id].use, PageUse::Beyond) << id;
  }
  ASSERT_TRUE(o->db->ChooseState(StateChoice::Newest).ok());
  EXPECT_EQ(*o->db->NewestTxid(), 42u);
}

TEST(PageMap, PreviousStateRefusedWhenTheOtherSlotIsUnusable) {
  struct Case {
    const char* name;
    std::function<void(ts::Image&)> damage;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"bad magic", [](ts::Image& i) { ts::damage::SetMagic(i, 1, 1); },
       "no previous state: meta 1 is invalid (invalid database)"},
      {"bad version", [](ts::Image& i) { ts::damage::SetVersion(i, 1, 3); },
       "no previous state: meta 1 is invalid (version mismatch)"},
      {"bad checksum", [](ts::Image& i) { ts::damage::BreakChecksum(i, 1); },
       "no previous state: meta 1 is invalid (checksum error)"},
      {"same txid", [](ts::Image& i) { ts::damage::SetMetaTxid(i, 1, 42); },
       "no previous state: both meta pages carry txid 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ts::TwoStates two = Sample();
    c.damage(two.image);
    auto o = OpenImage(two.image);
    Status s = o->db->ChooseState(StateChoice::Previous);
    EXPECT_EQ(s.message(), c.error);
    EXPECT_EQ(o->db->chosenState(), StateChoice::Newest);
    EXPECT_EQ(*o->db->NewestTxid(), 42u);
  }
}

TEST(MetaSlots, BrokenNewestMetaPutsThePreviousStateInUse) {
  ts::TwoStates two = Sample();
  ts::damage::BreakChecksum(two.image, 0);  // txid 42 is in slot 0
  const MetaSlots slots =
      ReadMetaSlots(reinterpret_cast<const uint8_t*>(two.image.bytes.data()), 4096);
  EXPECT_EQ(slots.newest, 1);
  EXPECT_EQ(slots.newestWhy, "meta 0 is invalid");
  EXPECT_EQ(slots.previous, -1);
  EXPECT_EQ(slots.previousWhy, "no previous state: meta 0 is invalid (checksum error)");
  // Everything of the damaged slot is still read.
  EXPECT_EQ(slots.slot[0].meta.txid_, 42u);
  EXPECT_FALSE(slots.slot[0].checksumAgrees());
  EXPECT_NE(slots.slot[0].meta.checksum, slots.slot[0].computed);
  EXPECT_EQ(slots.slot[1].meta.pgid_, two.older.page_count);
  EXPECT_TRUE(slots.slot[1].usable());

  auto o = OpenImage(two.image);
  EXPECT_EQ(*o->db->NewestTxid(), 41u);
  EXPECT_FALSE(o->db->ChooseState(StateChoice::Previous).ok());
}

TEST(PageMap, TornCommitIsNamedOnItsPageWhileThePreviousStateIsSound) {
  ts::TwoStates two = Sample();
  uint64_t torn = 0;
  for (const auto& [id, note] : two.image.layout.pages)
    if (note.owner == "cfg" && note.kind == 'l') torn = id;
  ASSERT_NE(torn, 0u);
  ts::damage::ZeroPage(two.image, torn);  // a page the commit never wrote
  auto o = OpenImage(two.image);

  auto newest = PageMap::Build(*o->db, 100);
  ASSERT_TRUE(newest.ok());
  EXPECT_FALSE(newest->report().ok());
  EXPECT_EQ(newest->ProblemOf(torn), "invalid page type: 0: 0");
  EXPECT_TRUE(newest->Unusual(torn));
  EXPECT_EQ(newest->pages()[torn].kind, PageKind::Unknown);

  ASSERT_TRUE(o->db->ChooseState(StateChoice::Previous).ok());
  auto previous = Check(*o->db, 100);
  ASSERT_TRUE(previous.ok());
  EXPECT_TRUE(previous->ok());
}

TEST(PageMap, LeakedAndDoublyReachedPagesAreUnusual) {
  ts::BucketSpec root;
  root.Nest("a", Big()).Put("x", "1");
  ts::Image img = ts::Build(root);
  const uint64_t branch = img.layout.bucket_roots.at("a");
  // Child 1 of the branch now names child 0's page too: child 1 leaks.
  std::vector<uint64_t> leaves;
  for (const auto& [id, note] : img.layout.pages)
    if (note.owner == "a" && note.kind == 'l') leaves.push_back(id);
  ASSERT_EQ(leaves.size(), 3u);
  const uint64_t child0 = leaves[0], child1 = leaves[1];
  ts::damage::SetBranchChild(img, branch, 1, child0);
  auto o = OpenImage(img);
  auto map = PageMap::Build(*o->db, 100);
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->pages()[child1].use, PageUse::Unreached);
  EXPECT_EQ(map->ProblemOf(child1),
            "page " + std::to_string(child1) + ": leaked: neither free nor reached from the root");
  EXPECT_TRUE(map->Unusual(child1));
  EXPECT_NE(map->ProblemOf(child0), "");
  EXPECT_TRUE(map->Unusual(child0));
  EXPECT_FALSE(map->Unusual(branch));
}

}  // namespace
}  // namespace vorn::pagestore
