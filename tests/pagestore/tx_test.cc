// Read transactions: View's results and unwinding, Rollback, the
// statistics counters, the two programming-error aborts.
#include <stdexcept>

#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

// Gives each test a fresh file with two values and one nested bucket, opened read-only, so the
// counters start from zero and exact totals can be expected.
class TxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::BucketSpec desc;
    desc.Put("a", "1").Put("b", "2").Nest("sub", ts::BucketSpec().Put("x", "y"));
    auto opened = OpenBytes(dir_, ts::Build(desc).bytes);
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(*opened);
  }
  // Declared before db_ and so destroyed after it: the store goes away while its directory object
  // still exists.
  TempDir dir_;
  std::unique_ptr<DB> db_;
};

TEST_F(TxTest, StatsCountTransactionsAndCursors) {
  Stats zero = db_->Stats();
  EXPECT_EQ(zero.TxN, 0);
  EXPECT_EQ(zero.OpenTxN, 0);
  EXPECT_EQ(zero.TxStats.CursorCount, 0);

  // A status made here, so that getting it back from View shows that the callback's result is
  // passed through.
  const Status mine = Status::Corruption("mine");
  Status s = db_->View([&](Tx& tx) {
    Stats inside = db_->Stats();
    EXPECT_EQ(inside.TxN, 1);
    EXPECT_EQ(inside.OpenTxN, 1);
    // Three value lookups and one bucket lookup: four cursors.
    EXPECT_EQ(tx.Root().Get(ByteView::Of("a")).str(), "1");
    EXPECT_TRUE(tx.Root().Get(ByteView::Of("zz")).absent());
    // A bucket's name is not a value, so Get finds none; the lookup still costs a cursor.
    EXPECT_TRUE(tx.Root().Get(ByteView::Of("sub")).absent());
    EXPECT_TRUE(tx.Bucket(ByteView::Of("sub")).has_value());
    EXPECT_EQ(tx.stats().CursorCount, 4);
    EXPECT_EQ(db_->Stats().TxStats.CursorCount, 0);  // merged only at the end
    return mine;
  });
  EXPECT_TRUE(s.Is(mine));

  Stats after = db_->Stats();
  EXPECT_EQ(after.TxN, 1);
  EXPECT_EQ(after.OpenTxN, 0);
  EXPECT_EQ(after.TxStats.CursorCount, 4);
  EXPECT_EQ(after.FreePageN + after.PendingPageN + after.FreeAlloc + after.FreelistInuse, 0);
}

TEST_F(TxTest, OpenTransactionsAreCountedAndRemoved) {
  auto t1 = db_->Begin(), t2 = db_->Begin(), t3 = db_->Begin();
  ASSERT_TRUE(t1.ok() && t2.ok() && t3.ok());
  EXPECT_EQ(db_->Stats().OpenTxN, 3);
  EXPECT_TRUE((*t1)->Rollback().ok());
  EXPECT_EQ(db_->Stats().OpenTxN, 2);
  // The second Rollback is refused and must not lower the count again: it goes 3, 2, 2, then 1
  // when t3 is destroyed and 0 after t2.
  EXPECT_TRUE((*t1)->Rollback().Is(ErrTxClosed()));
  EXPECT_FALSE((*t1)->open());
  (*t3)->Cursor();
  t3->reset();  // the destructor ends an open transaction
  EXPECT_EQ(db_->Stats().OpenTxN, 1);
  EXPECT_TRUE((*t2)->Rollback().ok());
  Stats st = db_->Stats();
  EXPECT_EQ(st.OpenTxN, 0);
  EXPECT_EQ(st.TxN, 3);
  // The one cursor belonged to t3, so ending by destructor merges a transaction's counters too.
  EXPECT_EQ(st.TxStats.CursorCount, 1);
  // Close would wait for a transaction still holding the mapping.
  EXPECT_TRUE(db_->Close().ok());
}

TEST_F(TxTest, ViewEndsTheTransactionWhenFnThrows) {
  EXPECT_THROW(db_->View([](Tx& tx) -> Status {
    tx.Cursor();
    tx.Cursor();
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  Stats st = db_->Stats();
  EXPECT_EQ(st.OpenTxN, 0);
  // Both cursors are counted although the callback never returned, so unwinding also merges the
  // counters.
  EXPECT_EQ(st.TxStats.CursorCount, 2);
  EXPECT_TRUE(db_->Close().ok());  // the mapping lock was released
}

TEST_F(TxTest, ViewReturnsOkForASoundRead) {
  Status s = db_->View([](Tx& tx) {
    auto walk = Walk(tx.Cursor());
    // The walk yields a, b and sub but does not descend to x.
    EXPECT_EQ(walk.size(), 3u);
    return Status::OK();
  });
  EXPECT_TRUE(s.ok()) << s.message();
}

using TxDeathTest = TxTest;

TEST_F(TxDeathTest, ManagedRollbackAborts) {
  EXPECT_DEATH(db_->View([](Tx& tx) { return tx.Rollback(); }),
               "assertion failed: managed tx rollback not allowed");
}

TEST_F(TxDeathTest, CursorAfterTheEndAborts) {
  auto tx = db_->Begin();
  ASSERT_TRUE(tx.ok());
  // The cursor is made while the transaction is open and outlives it. The Rollback runs outside
  // the death test, so only First can be what aborts.
  Cursor c = (*tx)->Cursor();
  ASSERT_TRUE((*tx)->Rollback().ok());
  EXPECT_DEATH(c.First(), "assertion failed: tx closed");
}

}  // namespace
}  // namespace vorn::pagestore
