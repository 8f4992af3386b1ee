// A file cut short in the middle of a walk or a comparison (POSIX): the
// answer is the shrink's error alone, with no rows or damage made of the
// zeros read in place of the pages that went away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbwriter/db_writer.h"
#include "explorer/diff.h"
#include "explorer/state.h"
#include "pagestore/db.h"
#include "tests/temp_dir.h"

namespace vorn::explorer {
namespace {

using dbwriter::BucketSpec;

const char kShrunkText[] = "the file shrank to 8192 bytes while open";

// 20 buckets of 2000 keys: many leaves and buckets after the cut.
BucketSpec Buckets(char value) {
  BucketSpec root;
  for (int b = 0; b < 20; ++b) {
    BucketSpec bucket;
    for (int k = 0; k < 2000; ++k) {
      char key[16];
      std::snprintf(key, sizeof key, "k%05d", k);
      bucket.Put(key, std::string("\x05", 1) + std::string(40, value));
    }
    root.Nest("b" + std::to_string(10 + b), std::move(bucket));
  }
  return root;
}

bool Genuine(const std::vector<std::string>& path, ByteView key) {
  return path.size() == 1 && path[0].size() == 3 && path[0][0] == 'b' && key.size() == 6 &&
         key.str()[0] == 'k';
}

class ShrinkMidway : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dbwriter::WriteFile(path_, dbwriter::Build(Buckets('v')).bytes));
    auto state = State::NewState(path_);
    ASSERT_TRUE(state.ok()) << state.status().message();
    state_ = std::move(*state);
  }
  void CutShort() { ASSERT_EQ(::truncate(path_.c_str(), 8192), 0); }

  tests::TempDir dir_{"vorn-shrink"};
  std::string path_ = dir_.File("ctrl.db");
  std::unique_ptr<State> state_;
};

TEST_F(ShrinkMidway, AWalkEndsWithTheShrinkAlone) {
  struct Visitor : KeyVisitor {
    ShrinkMidway* test;
    int keys = 0, damage = 0, false_keys = 0;
    void EnterBucket(const std::vector<std::string>&) override {}
    WalkStep Key(const std::vector<std::string>& path, ByteView key, ByteView) override {
      if (path.size() > 0 && !Genuine(path, key)) ++false_keys;
      if (++keys == 100) test->CutShort();  // after this key's bytes are read
      return WalkStep::Descend;
    }
    void Damage(const std::vector<std::string>&, const Status&) override { ++damage; }
  } visitor;
  visitor.test = this;
  const Status s = state_->WalkBelow(visitor);
  EXPECT_EQ(s.message(), kShrunkText);
  EXPECT_EQ(visitor.damage, 0);
  EXPECT_EQ(visitor.false_keys, 0);
  EXPECT_LT(visitor.keys, 1000);
}

TEST_F(ShrinkMidway, AComparisonEndsWithTheShrinkAlone) {
  const std::string older = dir_.File("older.db");
  ASSERT_TRUE(dbwriter::WriteFile(older, dbwriter::Build(Buckets('w')).bytes));
  auto other = pagestore::DB::Open(older, pagestore::Options{});
  ASSERT_TRUE(other.ok()) << other.status().message();
  struct Sink : DiffSink {
    ShrinkMidway* test;
    int rows = 0, damage = 0, false_rows = 0;
    bool Row(const DiffRow& row) override {
      if (row.kind != DiffKind::Changed || !Genuine(row.path, row.key)) ++false_rows;
      if (++rows == 1) test->CutShort();  // after this row's bytes are read
      return true;
    }
    void Damage(const std::vector<std::string>&, const Status&) override { ++damage; }
  } sink;
  sink.test = this;
  const Status s = state_->DiffWith(**other, sink);
  EXPECT_EQ(s.message(), kShrunkText);
  EXPECT_EQ(sink.damage, 0);
  EXPECT_EQ(sink.false_rows, 0);
  EXPECT_LT(sink.rows, 1000);
}

}  // namespace
}  // namespace vorn::explorer
