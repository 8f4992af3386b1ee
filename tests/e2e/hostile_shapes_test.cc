// Files laid out by hand as an attacker would lay them out: buckets nested
// far deeper than any real file, inline buckets whose values sit at odd
// addresses, distinct buckets that share the pages below their roots. A
// sound one is walked to the bottom; a damaged one is named at once. The
// shell runs under bounds of CPU time and memory far above what a sound
// walk needs, so that a walk that copies or repeats work per level ends the
// child instead of hanging or swapping the test run.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "dbwriter/db_writer.h"
#include "tests/e2e/run_program.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

using dbwriter::BucketSpec;

std::string Str(const std::string& s) { return "\x05" + s; }

constexpr ChildLimits kLimits{120, 1024};

class HostileShapes : public ::testing::Test {
 protected:
  RunResult Shell(const dbwriter::Image& img, const std::string& input) {
    EXPECT_TRUE(dbwriter::WriteFile(db_, img.bytes));
    RunResult r = RunProgramLimited(VORN_EXPLORER_BIN, {db_}, input, {"NO_COLOR="}, kLimits);
    r.err = StripLogPrefixes(r.err);
    return r;
  }
  static std::string Tail(const std::string& s) {
    return s.size() > 3000 ? s.substr(s.size() - 3000) : s;
  }
  // The number in the statistics row of that property.
  static int64_t Figure(const std::string& out, const std::string& property) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string name;
      int64_t value = -1;
      if (words >> name >> value && name == property) return value;
    }
    return -1;
  }

  tests::TempDir dir_{"vorn-hostile"};
  std::string db_ = dir_.File("ctrl.db");
};

// A chain of 100,000 inline buckets, each value at an odd address: every
// walk reaches the bottom, in memory and time that follow the file (a copy
// of each level's value held to the end of the read would take hundreds of
// gigabytes; a path copied per queued bucket, minutes).
TEST_F(HostileShapes, AChainOfInlineBucketsIsWalkedToTheBottom) {
  constexpr size_t kDepth = 100000;
  BucketSpec root;
  root.NestStored("chain", dbwriter::InlineChain(kDepth, "n", "bottom", Str("found me")));
  root.Put("top", Str("v"));
  dbwriter::WriterOptions options;
  options.unaligned_nested_values = true;
  RunResult r =
      Shell(dbwriter::Build(root, options),
            "check\nfind bottom\nfind --values \"found me\"\nstats-bucket\ntree 3\nspace\n");
  ASSERT_EQ(r.status, 0) << Tail(r.err);
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << Tail(r.err);
  EXPECT_NE(r.out.find("ok\n"), std::string::npos) << Tail(r.out);
  EXPECT_NE(r.out.find("; 100002 keys; 100001 buckets (100000 inline)\n"), std::string::npos)
      << Tail(r.out);
  const std::string found = "found: 1, buckets searched: 100001, limit: 100";
  size_t first = r.out.find(found);
  ASSERT_NE(first, std::string::npos) << Tail(r.out);
  EXPECT_NE(r.out.find(found, first + 1), std::string::npos) << Tail(r.out);
  EXPECT_NE(r.out.find("  bottom  string  found me\n"), std::string::npos) << Tail(r.out);
  EXPECT_NE(r.out.find("Buckets by the bytes of their own pages: 20 of 100001 below root\n"),
            std::string::npos)
      << Tail(r.out);
}

// Buckets with pages of their own, 1,500 levels deep: no walk stops at a
// made-up depth, and the statistics count every level.
TEST_F(HostileShapes, BucketsNestedDeeperThanAThousandLevelsAreAllWalked) {
  constexpr int kDepth = 1500;
  RunResult r = Shell(dbwriter::PagedChain(kDepth, "n", "bottom", Str("found me"), 512),
                      "stats-bucket\nfind bottom\ntree 0\ncheck\nspace\n");
  ASSERT_EQ(r.status, 0) << Tail(r.err);
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << Tail(r.err);
  EXPECT_EQ(Figure(r.out, "BucketN"), kDepth + 1) << Tail(r.out);
  EXPECT_NE(r.out.find("found: 1, buckets searched: 1501, limit: 100"), std::string::npos)
      << Tail(r.out);
  // The outline's last bucket, indented by its level.
  EXPECT_NE(r.out.find("\n" + std::string(2 * kDepth, ' ') + "n (1 key)\n"), std::string::npos)
      << Tail(r.out);
  EXPECT_NE(r.out.find("ok\n"), std::string::npos);
  EXPECT_NE(r.out.find("Buckets by the bytes of their own pages: 20 of 1501 below root\n"),
            std::string::npos)
      << Tail(r.out);
}

uint64_t BranchChild(const dbwriter::Image& img, uint64_t page, int i) {
  uint64_t child;
  std::memcpy(&child, img.bytes.data() + page * img.layout.page_size + 16 + 16 * i + 8, 8);
  return child;
}

// Buckets b1 and b2 have roots of their own whose children are b0's leaves;
// b3's root names its first leaf four times. Each page is walked once per
// command: the second arrival is reported as damage, never listed again.
TEST_F(HostileShapes, PagesSharedBetweenBucketsAreReportedAndWalkedOnce) {
  constexpr int kKeys = 6;
  BucketSpec root;
  for (int b = 0; b < 4; ++b) {
    BucketSpec bucket;
    for (int i = 0; i < kKeys; ++i) bucket.Put("k" + std::to_string(i), Str("v"));
    root.Nest("b" + std::to_string(b), bucket.MaxKeysPerLeaf(1).NeverInline());
  }
  dbwriter::Image img = dbwriter::Build(root);
  const auto& roots = img.layout.bucket_roots;
  const uint64_t shared = BranchChild(img, roots.at("b0"), 0);
  for (const char* b : {"b1", "b2"}) {
    for (int i = 0; i < kKeys; ++i) {
      dbwriter::damage::SetBranchChild(img, roots.at(b), i, BranchChild(img, roots.at("b0"), i));
    }
  }
  const uint64_t own = BranchChild(img, roots.at("b3"), 0);
  for (int i = 1; i < kKeys; ++i) dbwriter::damage::SetBranchChild(img, roots.at("b3"), i, own);

  RunResult r = Shell(img, "find --keys k\ntree\ncd b3\nls\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string twice = "reached more than once";
  for (const char* b : {"b1", "b2"}) {
    EXPECT_NE(
        r.err.find("Error: " + std::string(b) + ": page " + std::to_string(shared) + ": " + twice),
        std::string::npos)
        << b << "\n"
        << r.err;
    EXPECT_EQ(r.out.find(std::string(b) + "  k"), std::string::npos) << b << "\n" << r.out;
    EXPECT_EQ(r.out.find(std::string(b) + " (6 keys)"), std::string::npos) << b << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("found: " + std::to_string(kKeys + 1) + ", "), std::string::npos) << r.out;
  // b3: k0 once, then its leaf is met again.
  EXPECT_NE(r.err.find("Error: page " + std::to_string(own) + ": " + twice), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("k0    String  v\nk0"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vorn::e2e
