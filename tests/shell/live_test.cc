// The shell on a live state, with the file rewritten between commands as a
// writer would commit: the prompt marker, answers from the newest state,
// the listing kept while a line is typed, and the state id in stats-db.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "console/output.h"
#include "shell/root.h"
#include "shell/stats_reports.h"
#include "shell/walk_output.h"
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

// Each key gets the value v, and bucket a with its one key x is always added. Keys({"k1"})
// therefore has two root entries, a and k1, and the counts expected below include a.
BucketSpec Keys(std::initializer_list<const char*> keys) {
  BucketSpec root;
  for (const char* k : keys) root.Put(k, Str("v"));
  root.Nest("a", BucketSpec().Put("x", Str("1")));
  return root;
}

// Copies the names into strings of their own, so a result does not depend on the listing staying
// alive. A failed listing is recorded as a test failure and gives an empty vector.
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
  EXPECT_EQ(PathPrompt(state.Path(), state.live()), "root [live]>");
  ASSERT_TRUE(state.Enter("a").ok());
  EXPECT_EQ(PathPrompt(state.Path(), state.live()), "a [live]>");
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
  // Compares the pointers, not the contents: the held listing must be the very same object, still
  // with two entries although the file now has three at the root.
  EXPECT_EQ(*again, *first);
  EXPECT_EQ((*again)->size(), 2u);
  // TxN counts started read transactions, so an equal value after the next listing shows that the
  // third state was not read.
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
    EXPECT_NE(
        cap.out().find(
            "TxID                   -      transaction id of the state the last command read"),
        std::string::npos)
        << cap.out();
  }
  Commit(db, Keys({"k1"}), 6);
  ASSERT_TRUE(state.CurrentBucketKeyCount().ok());
  console::Capture cap;
  ASSERT_TRUE(PrintDbStats(state, registry, "").ok());
  EXPECT_NE(cap.out().find("TxID                   6 "), std::string::npos) << cap.out();
}

// Records what a walk or an outline hands out; commits a newer state (once)
// when handed its first key or bucket, so the read must start again.
class Recorder : public explorer::KeyVisitor, public explorer::OutlineSink {
 public:
  explicit Recorder(std::function<void()> commit) : commit_(std::move(commit)) {}
  std::vector<std::string> got;
  int restarts = 0;

  void EnterBucket(const std::vector<std::string>&) override {}
  explorer::WalkStep Key(const std::vector<std::string>&, ByteView key, ByteView) override {
    Got(std::string(key.str()));
    return explorer::WalkStep::Descend;
  }
  void Damage(const std::vector<std::string>&, const Status& e) override { Got(e.message()); }
  void Bucket(const explorer::OutlineLine& l) override {
    Got(std::to_string(l.level) + ":" + std::to_string(l.keys));
  }
  void More(size_t, int64_t) override { Got("more"); }
  void Damage(const std::vector<std::string>&, size_t, const Status& e) override {
    Got(e.message());
  }
  void Restart() override {
    ++restarts;
    got.clear();
  }

 private:
  void Got(std::string s) {
    // The exchange empties commit_ before the call, so the second pass commits nothing and the
    // restart count stays at 1.
    if (commit_) std::exchange(commit_, nullptr)();
    got.push_back(std::move(s));
  }
  std::function<void()> commit_;
};

TEST(LiveShell, WalksStartAgainOnTheNewStateWhenItMovesUnderThem) {
  struct Case {
    const char* what;
    std::function<Status(explorer::State&, Recorder&)> walk;
    std::vector<std::string> want;  // what the second state holds
  } cases[] = {
      {"find's walk",
       [](explorer::State& s, Recorder& r) { return s.WalkBelow(r); },
       {"a", "x", "k1", "k2"}},
      {"tree's outline",
       [](explorer::State& s, Recorder& r) { return s.Outline(0, 10, r); },
       {"0:3", "1:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDb db(Keys({"k1"}), explorer::OpenMode::Live);
    Recorder r([&] { Commit(db, Keys({"k1", "k2"}), 2); });
    ASSERT_TRUE(c.walk(db.state(), r).ok());
    EXPECT_EQ(r.restarts, 1);
    EXPECT_EQ(r.got, c.want);
    EXPECT_EQ(db.state().LastReadTxid(), 2u);
  }
}

TEST(LiveShell, CheckNamesTheStateItRead) {
  TestDb db(Keys({"k1"}), explorer::OpenMode::Live);
  // Replaced after the open and before the check, so id 5 shows that the check read the new file.
  Commit(db, Keys({"k1", "k2"}), 5);
  auto report = db.state().CheckFile(10);
  ASSERT_TRUE(report.ok()) << report.status().message();
  EXPECT_EQ(report->problemCount, 0u);
  EXPECT_EQ(db.state().LastReadTxid(), 5u);
}

// A large value goes out in pieces, each once its state is seen to be still
// the newest: a commit after the first piece ends the rest with one error,
// the same for show's text and get's payload.
TEST(LiveShell, ACommitWhileAValueIsWrittenEndsItAfterThePiecesOut) {
  const std::string big(3 * explorer::kValuePiece, 'x');
  struct Case {
    const char* what;
    std::function<Status(explorer::State&, const explorer::TextSink&)> write;
    std::string noun;
  } cases[] = {
      {"show",
       [](explorer::State& s, const explorer::TextSink& w) { return s.WriteValue("big", w); },
       "of its text"},
      {"get",
       [](explorer::State& s, const explorer::TextSink& w) { return s.WritePayload("big", w); },
       "of its payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDb db(BucketSpec().Put("big", Str(big)), explorer::OpenMode::Live);
    std::string out;
    size_t pieces = 0;
    const Status st = c.write(db.state(), [&](std::string_view piece) {
      if (pieces++ == 0) Commit(db, BucketSpec().Put("big", Str(big)), 2);
      out.append(piece);
    });
    EXPECT_EQ(pieces, 1u);
    EXPECT_EQ(out.size(), explorer::kValuePiece);
    EXPECT_TRUE(st.IsBusy()) << st.message();
    EXPECT_NE(
        st.message().find("after " + std::to_string(explorer::kValuePiece) + " bytes " + c.noun),
        std::string::npos)
        << st.message();
  }
}

TEST(WalkOutput, HeldOutputIsDroppedOnRestartAndWrittenInOrderOnFlush) {
  console::Capture cap;
  WalkOutput held(true);
  held.Out("stale\n");
  held.LogError("stale damage");
  held.Restart();
  held.Out("row 1\n");
  held.LogError("damage");
  held.Out("row 2\n");
  EXPECT_EQ(cap.interleaved(), "");
  held.Flush();
  EXPECT_EQ(cap.out(), "row 1\nrow 2\n");
  EXPECT_EQ(testing::StripLogPrefixes(cap.err()), "Error: damage\n");
  EXPECT_LT(cap.interleaved().find("row 1"), cap.interleaved().find("damage"));
  EXPECT_LT(cap.interleaved().find("damage"), cap.interleaved().find("row 2"));

  WalkOutput direct(false);
  direct.Out("at once\n");
  EXPECT_EQ(cap.out(), "row 1\nrow 2\nat once\n");
}

}  // namespace
}  // namespace vorn::shell
