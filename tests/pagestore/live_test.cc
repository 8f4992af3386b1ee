// The live store: no lock, no initialisation of an empty file, one committed
// state per transaction (a new meta page written during a read makes the
// read run again, a bounded number of times) and a mapping that grows with
// the newest state.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using dbwriter::BucketSpec;
using testing::TempDir;

Options Live() {
  Options o;
  o.Live = true;
  o.InitialiseEmptyFile = true;  // ignored: a live store never writes
  return o;
}

BucketSpec Keys(int n) {
  BucketSpec root;
  for (int i = 0; i < n; ++i) root.Put("k" + std::to_string(1000 + i), std::string(100, 'v'));
  return root;
}

// Commits a state that shares the root of the newest one: a new meta page
// with the next txid, into its slot, as a writer does last.
void CommitSameTree(const std::string& path, uint64_t root, uint64_t pgid, uint64_t txid) {
  std::string page(4096, '\0');
  const uint64_t slot = txid % 2;
  dbwriter::WriteMetaPage(page.data(), slot, 4096, root, 2, pgid, txid);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(slot * 4096));
  f.write(page.data(), static_cast<std::streamsize>(page.size()));
  ASSERT_TRUE(f.good());
}

int CountKeys(Tx& tx) {
  int n = 0;
  auto c = tx.Cursor();
  for (auto kv = c.First(); kv.first.present(); kv = c.Next()) ++n;
  return n;
}

TEST(LiveStore, RefusesAnEmptyFileAndLeavesItEmpty) {
  TempDir dir;
  const std::string path = dir.File("empty.db");
  ASSERT_TRUE(dbwriter::WriteFile(path, ""));
  auto db = DB::Open(path, Live());
  ASSERT_FALSE(db.ok());
  EXPECT_TRUE(db.status().Is(ErrLiveEmptyFile()));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(LiveStore, ReadsAgainWhileTheNewestStateMovesThenGivesUp) {
  TempDir dir;
  const std::string path = dir.File("ctrl.db");
  dbwriter::WriterOptions wo;
  wo.txid = 7;
  dbwriter::Image img = dbwriter::Build(Keys(3), wo);
  ASSERT_TRUE(dbwriter::WriteFile(path, img.bytes));
  const uint64_t root = img.layout.bucket_roots.at("");
  auto db = DB::Open(path, Live());
  ASSERT_TRUE(db.ok()) << db.status().message();

  // commitsDuringRead: how many of the first calls see a commit meanwhile.
  struct Case {
    int commitsDuringRead;
    int calls;
    bool ok;
  };
  uint64_t txid = 7;
  for (Case c : {Case{0, 1, true}, Case{1, 2, true}, Case{4, 5, true}, Case{5, 5, false},
                 Case{9, 5, false}}) {
    int calls = 0;
    std::vector<uint64_t> read;
    Status s = (*db)->View([&](Tx& tx) -> Status {
      read.push_back(tx.ID());
      EXPECT_EQ(CountKeys(tx), 3);
      if (calls++ < c.commitsDuringRead) CommitSameTree(path, root, img.layout.page_count, ++txid);
      return Status::OK();
    });
    EXPECT_EQ(calls, c.calls) << c.commitsDuringRead;
    EXPECT_EQ(s.ok(), c.ok) << s.message();
    if (!c.ok) {
      EXPECT_TRUE(s.Is(ErrChangedDuringEveryRead()));
    }
    // Each try reads the state that was newest when it began.
    for (size_t i = 1; i < read.size(); ++i) EXPECT_EQ(read[i], read[i - 1] + 1);
    EXPECT_EQ(*(*db)->NewestTxid(), txid);
  }
}

TEST(LiveStore, MappingGrowsWhenTheNewestStateReachesPastIt) {
  TempDir dir;
  const std::string path = dir.File("ctrl.db");
  ASSERT_TRUE(dbwriter::WriteFile(path, dbwriter::Build(Keys(2)).bytes));
  auto db = DB::Open(path, Live());
  ASSERT_TRUE(db.ok()) << db.status().message();
  int before = 0;
  ASSERT_TRUE((*db)
                  ->View([&](Tx& tx) {
                    before = CountKeys(tx);
                    return Status::OK();
                  })
                  .ok());
  EXPECT_EQ(before, 2);

  // A writer that grew the file to about 1.5 MB, far past the first mapping.
  dbwriter::WriterOptions wo;
  wo.txid = 2;
  ASSERT_TRUE(dbwriter::OverwriteFile(path, dbwriter::Build(Keys(12000), wo).bytes));
  int after = 0;
  Status s = (*db)->View([&](Tx& tx) {
    after = CountKeys(tx);
    return Status::OK();
  });
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(after, 12000);
}

}  // namespace
}  // namespace vorn::pagestore
