#include "explorer/state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dbwriter/db_writer.h"
#include "pagestore/errors.h"
#include "tests/temp_dir.h"
#include "explorer/path_text.h"

namespace vorn::explorer {
namespace {

// A value's whole text, as show writes it.
Result<std::string> ValueOf(State& s, const std::string& key) {
  std::string text;
  Status st = s.WriteValue(key, [&text](std::string_view piece) { text.append(piece); });
  if (!st.ok()) return st;
  return text;
}

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

// Appends byte by byte, so zeros inside the value survive, which a plain C string literal would
// cut off; values above 127, such as the tag 200, keep their bit pattern.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

class StateTest : public ::testing::Test {
 protected:
  // Returns null when the store does not open, because ASSERT macros cannot be used in a function
  // that returns a value. Callers therefore check the pointer before using it. The file name is
  // fixed, so a second call in one test would write over the first file.
  std::unique_ptr<State> OpenSpec(const BucketSpec& root, dbwriter::WriterOptions opts = {}) {
    std::string path = (dir_ / "db").string();
    auto img = dbwriter::Build(root, opts);
    EXPECT_TRUE(dbwriter::WriteFile(path, img.bytes));
    auto st = State::NewState(path);
    EXPECT_TRUE(st.ok()) << st.status().message();
    return st.ok() ? std::move(st.value()) : nullptr;
  }

  // dir_ refers to the path of tmp_, and members are initialised in the order of declaration, so
  // tmp_ must stay first.
  tests::TempDir tmp_{"vorn-explorer"};
  const fs::path& dir_ = tmp_.path();
};

TEST_F(StateTest, NewStateStartsAtRootAndBackStopsThere) {
  BucketSpec root;
  root.Nest("a", BucketSpec().Nest("b", BucketSpec().Put("k", "\x05v")));
  auto s = OpenSpec(root);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->AtRoot());
  EXPECT_TRUE(s->History.empty());
  ASSERT_TRUE(s->Enter("a").ok());
  ASSERT_TRUE(s->Enter("b").ok());
  EXPECT_EQ(s->Path(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(s->Back().ok());
  EXPECT_TRUE(s->Back().ok());
  // Two Enter calls allow two steps back; the third must fail with a message and leave the
  // position at the root.
  Status third = s->Back();
  EXPECT_EQ(third.message(), "already at root");
  EXPECT_TRUE(s->AtRoot());
  s->Done();
  s->Done();  // closing twice is harmless
}

TEST_F(StateTest, OpenRejectsDirectoriesAndMissingPathsWithoutCreatingFiles) {
  auto dir = State::NewState(dir_.string());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.status().message(), "path must be to a file");

  fs::path missing = dir_ / "nope.db";
  auto gone = State::NewState(missing.string());
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.status().message().find(missing.string()), std::string::npos)
      << gone.status().message();
  // Missing, whether the file or a folder on its way is: NotFound, as the
  // platform says it.
  EXPECT_TRUE(gone.status().IsNotFound()) << gone.status().message();
  auto noFolder = State::NewState((dir_ / "no-such-folder" / "ctrl.db").string());
  ASSERT_FALSE(noFolder.ok());
  EXPECT_TRUE(noFolder.status().IsNotFound()) << noFolder.status().message();
  auto throughFile = State::NewState((missing.string() + "x/ctrl.db"));
  ASSERT_FALSE(throughFile.ok());
  EXPECT_TRUE(throughFile.status().IsNotFound()) << throughFile.status().message();
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(StateTest, EnterTellsMissingNamesFromValues) {
  BucketSpec root;
  root.Nest("alpha", BucketSpec().Put("x", "\x05y"));
  root.Put("beta", "\x05value");
  root.Put("empty", "");
  auto s = OpenSpec(root);
  ASSERT_TRUE(s);
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {{"alp", "invalid bucket name"},   {"gamma", "invalid bucket name"},
               {"Alpha", "invalid bucket name"}, {"", "invalid bucket name"},
               {"beta", "not a bucket"},         {"empty", "not a bucket"}};
  for (const auto& c : cases) {
    EXPECT_EQ(s->Enter(c.name).message(), c.error) << c.name;
    EXPECT_TRUE(s->AtRoot()) << c.name;
  }
  EXPECT_TRUE(s->Enter("alpha").ok());
  EXPECT_EQ(s->Path().back(), "alpha");
}

TEST_F(StateTest, ListEntriesDecodesTypesAndValues) {
  BucketSpec root;
  root.Nest("bucket", BucketSpec().Put("k", "\x05v"));
  root.Put("empty", "");
  root.Put("int64", Bytes({3, 0x2C, 1, 0, 0, 0, 0, 0, 0}));
  root.Put("lonetag", "\x05");
  root.Put("tag0", Bytes({0, 1}));
  root.Put("tag200", Bytes({200, 1}));
  root.Put("text", "\x05hello");
  // Long texts are kept as far as a listing shows them: a string on pages
  // of its own, and a number whose text is long.
  const std::string story(100000, 's');
  root.Put("text2", "\x05" + story);
  root.Put("tiny", Bytes({4, 0x01, 0, 0, 0, 0, 0, 0, 0}));  // float64 4.9e-324
  auto s = OpenSpec(root);
  ASSERT_TRUE(s);
  auto list = s->ListEntries();
  ASSERT_TRUE(list.ok());
  const auto& e = **list;
  ASSERT_EQ(e.size(), 9u);

  struct Want {
    std::string name;
    int type;
    std::string label;
    std::optional<std::string> text;
    bool has_value;
  } want[] = {
      {"bucket", 7, "nil", "nil", false},
      {"empty", 7, "nil", "nil", true},
      {"int64", 3, "int64", "300", true},
      {"lonetag", 5, "string", "nil", true},
      {"tag0", 0, "unknown", std::nullopt, true},
      {"tag200", 200, "unknown", std::nullopt, true},
      {"text", 5, "string", "hello", true},
      {"text2", 5, "string", story.substr(0, kKeptValueBytes), true},
      {"tiny", 4, "float64", "0." + std::string(kKeptValueBytes - 2, '0'), true},
  };
  for (size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(e[i].Name, want[i].name);
    EXPECT_EQ(e[i].Type, want[i].type);
    EXPECT_EQ(e[i].TypeString, want[i].label);
    EXPECT_EQ(e[i].ValueString, want[i].text);
    EXPECT_EQ(e[i].HasValue, want[i].has_value);  // "empty" has a value, an empty one
    EXPECT_EQ(e[i].ValueCut, want[i].name == "text2" || want[i].name == "tiny");
  }
}

TEST_F(StateTest, ValuesRenderOrDumpAndSayNilForNothing) {
  BucketSpec root;
  root.Nest("sub", BucketSpec().Put("k", "\x05v"));
  root.Put("multi", "\x05line one\nline two");
  root.Put("odd", Bytes({2, 1, 2, 3}));  // int32 with a 3-byte payload
  root.Put("bare", "\x01");
  // Large values go out in pieces, which must join to the whole text.
  std::string story;
  for (int i = 0; i < 30000; ++i) story += std::to_string(i) + ' ';
  root.Put("story", "\x05" + story);
  root.Put("blob", std::string(70000, '\0'));
  auto s = OpenSpec(root);
  ASSERT_TRUE(s);
  std::string blobDump;
  for (size_t at = 0; at < 70000; at += 16) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "%08zx  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n",
                  at);
    blobDump += line;
  }
  blobDump += "00011170";
  struct Case {
    std::string key, text;
  } cases[] = {
      {"story", story},
      {"blob", blobDump},
      {"missing", "nil"},
      {"sub", "nil"},
      {"", "nil"},
      {"bare", "nil"},
      {"multi", "line one\nline two"},
      {"odd", "00000000  02 01 02 03                                       |....|\n00000004"},
  };
  for (const auto& c : cases) {
    auto v = ValueOf(*s, c.key);
    ASSERT_TRUE(v.ok()) << c.key;
    EXPECT_EQ(*v, c.text) << c.key;
    std::string written;
    size_t pieces = 0;
    ASSERT_TRUE(s->WriteValue(c.key, [&](std::string_view piece) {
                   EXPECT_LE(piece.size(), kValuePiece) << c.key;
                   written += piece;
                   ++pieces;
                 }).ok());
    EXPECT_EQ(written, c.text) << c.key;
    EXPECT_EQ(pieces > 1, c.text.size() > kValuePiece) << c.key;
  }
}

TEST_F(StateTest, CountsNestedBucketsAsKeys) {
  BucketSpec root;
  root.Put("a",
           "\x05"
           "1")
      .Put("b",
           "\x05"
           "2")
      .Put("c",
           "\x05"
           "3");
  root.Nest("d", BucketSpec()
                     .Put("x",
                          "\x05"
                          "1")
                     .Put("y",
                          "\x05"
                          "2"));
  root.Nest("e", BucketSpec());
  auto s = OpenSpec(root);
  ASSERT_TRUE(s);
  auto n = s->CurrentBucketKeyCount();
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 5);
  ASSERT_TRUE(s->Enter("e").ok());
  auto empty = s->ListEntries();
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE((*empty)->empty());
  EXPECT_EQ(*s->CurrentBucketKeyCount(), 0);
}

TEST_F(StateTest, TransactionsAndCursorsPerQuery) {
  BucketSpec root;
  root.Nest("a", BucketSpec().Nest("b", BucketSpec().Put("k", "\x05v")));
  root.Put("v", "\x05x");
  auto s = OpenSpec(root);
  ASSERT_TRUE(s);
  auto counts = [&] {
    auto st = s->DbStats();
    return std::pair<int64_t, int64_t>(st.TxN, st.TxStats.CursorCount);
  };
  EXPECT_EQ(counts(), std::make_pair(int64_t{0}, int64_t{0}));
  ASSERT_TRUE(s->ListEntries().ok());
  EXPECT_EQ(counts(), std::make_pair(int64_t{1}, int64_t{2}));
  ASSERT_TRUE(s->ListEntries().ok());
  EXPECT_EQ(counts(), std::make_pair(int64_t{1}, int64_t{2}));
  ASSERT_TRUE(s->CurrentBucketKeyCount().ok());
  EXPECT_EQ(counts(), std::make_pair(int64_t{2}, int64_t{4}));
  ASSERT_TRUE(s->CurrentBucketKeyCount().ok());
  EXPECT_EQ(counts(), std::make_pair(int64_t{3}, int64_t{4}));
  EXPECT_EQ(s->DbStats().OpenTxN, 0);

  ASSERT_TRUE(s->Enter("a").ok());  // r = 1 at the root: +1 tx, +2 cursors
  EXPECT_EQ(counts(), std::make_pair(int64_t{4}, int64_t{6}));
  ASSERT_TRUE(s->Enter("b").ok());  // r = 1: +1 tx, +2 cursors
  EXPECT_EQ(counts(), std::make_pair(int64_t{5}, int64_t{8}));
  ASSERT_TRUE(s->ListEntries().ok());  // two levels down: r = 2
  EXPECT_EQ(counts(), std::make_pair(int64_t{6}, int64_t{11}));
  ASSERT_TRUE(ValueOf(*s, "k").ok());  // r + 1, the last inside Get
  EXPECT_EQ(counts(), std::make_pair(int64_t{7}, int64_t{14}));
}

TEST_F(StateTest, CachesTellDottedNamesApart) {
  // c -> a.b (holds x) and c.a -> b (holds y): both paths join to "c.a.b".
  BucketSpec root;
  root.Nest("c", BucketSpec().Nest("a.b", BucketSpec().Put("x",
                                                           "\x05"
                                                           "1")));
  root.Nest("c.a", BucketSpec().Nest("b", BucketSpec()
                                              .Put("y",
                                                   "\x05"
                                                   "2")
                                              .Put("z",
                                                   "\x05"
                                                   "3")));
  auto s = OpenSpec(root);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Enter("c").ok());
  ASSERT_TRUE(s->Enter("a.b").ok());
  EXPECT_EQ(pathKey(s->Path()), "c.a.b");
  ASSERT_EQ((*s->ListEntries())->size(), 1u);
  EXPECT_EQ((**s->ListEntries())[0].Name, "x");
  EXPECT_EQ(*s->CurrentBucketKeyCount(), 1);

  s->ToRoot();
  ASSERT_TRUE(s->Enter("c.a").ok());
  ASSERT_TRUE(s->Enter("b").ok());
  EXPECT_EQ(pathKey(s->Path()), "c.a.b");
  ASSERT_EQ((*s->ListEntries())->size(), 2u);
  EXPECT_EQ((**s->ListEntries())[0].Name, "y");
  EXPECT_EQ(*s->CurrentBucketKeyCount(), 2);
}

TEST_F(StateTest, DamagedBucketIsReportedAndNotCached) {
  BucketSpec root;
  BucketSpec big;
  // Starting at 1000 keeps the numbers four digits long, so byte order matches numeric order. The
  // bucket needs enough keys for its root to be a branch page, since a branch child is damaged
  // below.
  for (int i = 0; i < 400; ++i) big.Put("key" + std::to_string(1000 + i), "\x05value");
  big.NeverInline();
  root.Nest("big", big);
  std::string path = (dir_ / "db").string();
  auto img = dbwriter::Build(root);
  ASSERT_FALSE(img.layout.leaf_pages.empty());
  // Send a branch child of the big bucket past the end of the file.
  uint64_t big_root = img.layout.bucket_roots.at("big");
  dbwriter::damage::SetBranchChild(img, big_root, 1, 1u << 30);
  ASSERT_TRUE(dbwriter::WriteFile(path, img.bytes));
  auto st = State::NewState(path);
  ASSERT_TRUE(st.ok()) << st.status().message();
  auto& s = *st;
  // Entering succeeds because the damage lies below the bucket's root page; it surfaces once a
  // query walks the children.
  ASSERT_TRUE(s->Enter("big").ok());
  auto first = s->ListEntries();
  ASSERT_FALSE(first.ok());
  EXPECT_FALSE(first.status().message().empty());
  int64_t tx_before = s->DbStats().TxN;
  EXPECT_FALSE(s->ListEntries().ok());
  EXPECT_EQ(s->DbStats().TxN, tx_before + 1);  // tried again: nothing was cached
  EXPECT_FALSE(s->CurrentBucketKeyCount().ok());
  EXPECT_FALSE(s->BucketStats().ok());
}

TEST_F(StateTest, QueriesAfterDoneReportTheClosedStore) {
  BucketSpec root;
  root.Put("k", "\x05v");
  auto s = OpenSpec(root);
  ASSERT_TRUE(s);
  s->Done();
  EXPECT_TRUE(s->Enter("k").Is(pagestore::ErrDatabaseNotOpen()));
  EXPECT_FALSE(s->ListEntries().ok());
  EXPECT_FALSE(s->CurrentBucketKeyCount().ok());
}

}  // namespace
}  // namespace vorn::explorer

namespace vorn::explorer {
namespace {

// Key names gathered in steps, each stopped as soon as its deadline is
// seen (a deadline already past: a few hundred keys a step), come in key
// order, grow from step to step, end equal to the whole listing, and the
// whole list is then cached; another bucket is gathered on its own.
TEST_F(StateTest, KeyNamesGatheredInStepsMakeTheWholeListing) {
  BucketSpec big;
  for (int i = 0; i < 5000; ++i) big.Put("key-" + std::to_string(100000 + i), "\x05v");
  BucketSpec root;
  root.Nest("big", std::move(big)).Put("small", "\x05s");
  auto s = OpenSpec(root);
  ASSERT_TRUE(s);
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  // A gathering left half-way does not leak into another bucket.
  ASSERT_TRUE(s->Enter("big").ok());
  auto first = s->ListKeyNamesUntil(past);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->complete);
  s->ToRoot();
  auto top = s->ListKeyNamesUntil(past);
  ASSERT_TRUE(top.ok());
  EXPECT_TRUE(top->complete);
  EXPECT_EQ(top->names->size(), 2u);
  ASSERT_TRUE(s->Enter("big").ok());
  std::vector<size_t> sizes;
  for (;;) {
    auto step = s->ListKeyNamesUntil(past);
    ASSERT_TRUE(step.ok()) << step.status().message();
    const EntryList& names = *step->names;
    ASSERT_TRUE(names.Sorted());
    if (!sizes.empty()) {
      ASSERT_GT(names.size(), sizes.back());
    }
    sizes.push_back(names.size());
    if (step->complete) break;
    ASSERT_LT(sizes.size(), 100u) << "never completes";
    ASSERT_GE(names.size(), 1u);
    EXPECT_EQ(names.NameAt(names.size() - 1), "key-" + std::to_string(100000 + names.size() - 1));
  }
  EXPECT_GT(sizes.size(), 10u);
  EXPECT_EQ(sizes.back(), 5000u);
  auto whole = s->ListKeyNames();
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ((*whole)->size(), 5000u);
  for (size_t i = 0; i < 5000; ++i)
    ASSERT_EQ((*whole)->NameAt(i), "key-" + std::to_string(100000 + i));
  // Cached: the next step is whole at once.
  auto again = s->ListKeyNamesUntil(past);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->complete);
  EXPECT_EQ(again->names->size(), 5000u);
}

}  // namespace
}  // namespace vorn::explorer
