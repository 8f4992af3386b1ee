// The shell on a live state, with the file rewritten between commands as a
// writer would commit: the prompt marker, answers from the newest state,
// the listing kept while a line is typed, and the state id in stats-db.
#include <gtest/gtest.h>

#include "console/output.h"
#include "shell/root.h"
#include "shell/stats_reports.h"
#include "tests/shell/test_db.h"

namespace vorn::shell {
namespace {

using dbwriter::BucketSpec;
using testing::Str;
using testing::TestDb;

// Commits `root` as transaction txid: the whole file rewritten, both meta
// pages naming the new tree.
void Commit(const TestDb& db, const BucketSpec& root, uint64_t txid) {
  dbwriter::WriterOptions wo;
  wo.txid = txid;
  ASSERT_TRUE(dbwriter::OverwriteFile(db.path(), dbwriter::Build(root, wo).bytes));
}

BucketSpec Keys(std::initializer_list<const char*> keys) {
  BucketSpec root;
  for (const char* k : keys) root.Put(k, Str("v"));
  root.Nest("a", BucketSpec().Put("x", Str("1")));
  return root;
}

std::vector<std::string> Names(explorer::State& state) {
  auto list = state.ListEntries();
  EXPECT_TRUE(list.ok()) << list.status().message();
  std::vector<std::string> names;
  if (!list.ok()) return names;
  for (size_t i = 0; i < (*list)->size(); ++i) names.emplace_back((*list)->NameAt(i));
  return names;
}

TEST(LiveShell, PromptMarkerAndAnswersFromTheNewestState) {
  TestDb db(Keys({"k1"}), explorer::OpenMode::Live);
  explorer::State& state = db.state();
  EXPECT_EQ(PathPrompt(state.Path(), state.DB->live()), "root [live]>");
  ASSERT_TRUE(state.Enter("a").ok());
  EXPECT_EQ(PathPrompt(state.Path(), state.DB->live()), "a [live]>");
  state.ToRoot();

  EXPECT_EQ(Names(state), (std::vector<std::string>{"a", "k1"}));
  EXPECT_EQ(*state.CurrentBucketKeyCount(), 2);
  Commit(db, Keys({"k1", "k2"}), 2);
  EXPECT_EQ(Names(state), (std::vector<std::string>{"a", "k1", "k2"}));
  EXPECT_EQ(*state.CurrentBucketKeyCount(), 3);
  EXPECT_EQ(state.LastReadTxid(), 2u);
}

TEST(LiveShell, ListingHeldWhileALineIsTyped) {
  TestDb db(Keys({"k1"}), explorer::OpenMode::Live);
  explorer::State& state = db.state();
  state.HoldListings(true);
  auto first = state.ListEntries();
  ASSERT_TRUE(first.ok());
  Commit(db, Keys({"k1", "k2"}), 2);
  // Same listing, still alive, while the line lasts.
  auto again = state.ListEntries();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ((*again)->size(), 2u);
  const int64_t txBefore = state.DbStats().TxN;
  Commit(db, Keys({"k1", "k2", "k3"}), 3);
  (void)state.ListEntries();
  EXPECT_EQ(state.DbStats().TxN, txBefore);  // no re-listing at a key press
  state.HoldListings(false);
  EXPECT_EQ(Names(state).size(), 4u);
}

TEST(LiveShell, StatsDbNamesTheStateTheLastCommandRead) {
  TestDb db(Keys({"k1"}), explorer::OpenMode::Live);
  explorer::State& state = db.state();
  CommandRegistry registry = NewShellRegistry();
  {
    console::Capture cap;
    ASSERT_TRUE(PrintDbStats(state, registry, "").ok());
    EXPECT_NE(cap.out().find("TxID                   -      transaction id of the state the last command read"),
              std::string::npos)
        << cap.out();
  }
  Commit(db, Keys({"k1"}), 6);
  ASSERT_TRUE(state.CurrentBucketKeyCount().ok());
  console::Capture cap;
  ASSERT_TRUE(PrintDbStats(state, registry, "").ok());
  EXPECT_NE(cap.out().find("TxID                   6 "), std::string::npos) << cap.out();
}

}  // namespace
}  // namespace vorn::shell
