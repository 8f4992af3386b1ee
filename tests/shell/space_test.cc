// space through ExecuteLine: the whole text of a small file, the ranking
// and its limits, the report below a bucket, and the 80-column layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/byte_size.h"
#include "console/color.h"
#include "console/output.h"
#include "shell/root.h"
#include "tests/shell/test_db.h"

namespace vorn::shell {
namespace {

using dbwriter::BucketSpec;

// A root of one leaf holding "inl" (an inline bucket of one key), "logs"
// (a bucket of its own: a branch over three leaves of two keys) and a
// plain value.
BucketSpec Small() {
  BucketSpec logs;
  logs.NeverInline().MaxKeysPerLeaf(2);
  for (int i = 0; i < 6; ++i) logs.Put("e" + std::to_string(i), std::string(100, 'x'));
  BucketSpec root;
  root.Nest("inl", BucketSpec().Put("k", "v")).Nest("logs", std::move(logs)).Put("p", "1");
  return root;
}

class SpaceTest : public ::testing::Test {
 protected:
  void SetUp() override { console::SetColorEnabledForTest(false); }
  void TearDown() override { console::ResetColorForTest(); }

  static std::pair<std::string, std::string> Run(testing::TestDb& db,
                                                 const std::vector<std::string>& lines) {
    return testing::RunCaptured(db, lines);
  }
};

// Pages: 0, 1 meta, 2 free list, 3..5 the leaves of logs, 6 its branch,
// 7 the root's leaf. The leaves of logs: 16 + 2 * (16 + 2 + 100) = 252
// bytes used each; its branch 16 + 3 * (16 + 2) = 70. The root's leaf: 16
// + 3 * 16 + "inl" with its 50-byte value, "logs" with its 16-byte header,
// "p" with "1" = 139. The inline value: 16 + 16 + 16 + 1 + 1 = 50.
TEST_F(SpaceTest, WholeTextOfASmallFile) {
  testing::TestDb db(Small());
  // The compacted copy's length, from the copy itself.
  tests::TempDir dir("vorn-space");
  const std::string copy = dir.File("compact.db");
  Run(db, {"backup --compact " + copy});
  const std::string compacted = std::to_string(std::filesystem::file_size(copy));
  const std::string kib = console::FormatByteSize(std::stoull(compacted));
  char gain[16];
  std::snprintf(gain, sizeof gain, "%.2f", 32768.0 / std::stod(compacted));

  const std::string compactedLines = "Compacted      backup --compact would write " + kib + " (" +
                                     compacted + " bytes)\nGain           " + gain +
                                     " (the file / the compacted copy)\n";

  auto [out, err] = Run(db, {"space"});
  EXPECT_EQ(err, "\n\n");
  const std::string head =
      "File           32.0 KiB (32768 bytes), pages of 4096 bytes\n"
      "State          txid 1, high-water mark 8 pages (32.0 KiB)\n"
      "\n"
      "Pages by use              pages        bytes  of file\n"
      "  meta                        2      8.0 KiB    25.0%\n"
      "  free list                   1      4.0 KiB    12.5%\n"
      "  branch                      1      4.0 KiB    12.5%\n"
      "  leaf                        4     16.0 KiB    50.0%\n"
      "  overflow                    0          0 B     0.0%\n"
      "  listed free                 0          0 B     0.0%\n"
      "  unreachable                 0          0 B     0.0%\n"
      "  past the mark               0          0 B     0.0%\n"
      "Tree pages     965 B in use of 20.0 KiB allocated (4.7% full)\n"
      "\n"
      "Free list      0 pages (0 B) in 0 runs, the longest 0 pages\n"
      "Free tail      0 B (0 free pages up to the mark, 0 past it)\n"
      "\n";
  const std::string buckets =
      "\n"
      "Buckets by the bytes of their own pages: 3 of 3 below root\n"
      "  #  Bucket                                                 Own pages  Of file\n"
      "  1  logs                                                    16.0 KiB    50.0%\n"
      "     keys 6  pages 1 branch, 3 leaf, 0 overflow  depth 2  used 826 B (5.0%)\n"
      "     overflow values 0  non-sequential 0\n"
      "  2  root                                                     4.0 KiB    12.5%\n"
      "     keys 3  pages 0 branch, 1 leaf, 0 overflow  depth 1  used 139 B (3.4%)\n"
      "     20.0 KiB with 2 nested  overflow values 0  non-sequential 0\n"
      "  3  inl                                                         50 B     0.2%\n"
      "     keys 1  inline, its value on its parent's leaf\n";
  EXPECT_EQ(out, head + compactedLines + buckets);
}

// How many ranked buckets a text report shows, from its heading.
std::string Heading(const std::string& out) {
  const size_t at = out.find("Buckets by");
  return out.substr(at, out.find('\n', at) - at);
}

TEST_F(SpaceTest, LimitsAndTheBucketBelow) {
  testing::TestDb db(Small());
  struct Case {
    std::vector<std::string> lines;
    std::string heading;  // empty: the error below
    std::string error;
  } cases[] = {
      {{"space --limit 1"}, "Buckets by the bytes of their own pages: 1 of 3 below root", ""},
      {{"space --limit 0"}, "Buckets by the bytes of their own pages: 3 of 3 below root", ""},
      {{"space --all --limit 2"}, "Buckets by the bytes of their own pages: 2 of 3 below root", ""},
      {{"space --limit 2 --all"}, "Buckets by the bytes of their own pages: 3 of 3 below root", ""},
      {{"cd logs", "space", "root"},
       "Buckets by the bytes of their own pages: 1 of 1 below logs",
       ""},
      {{"space --limit"}, "", "Error: --limit needs an integer\n"},
      {{"space --most"}, "", "Error: usage: space [--limit N] [--all]\n"},
      {{"space logs"}, "", "Error: usage: space [--limit N] [--all]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    auto [out, err] = Run(db, c.lines);
    if (c.heading.empty()) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(err, c.error);
      continue;
    }
    EXPECT_EQ(Heading(out), c.heading);
  }
  // Below a bucket the file's figures stay those of the whole file.
  auto [below, err] = Run(db, {"cd logs", "space"});
  EXPECT_NE(below.find("  leaf                        4     16.0 KiB    50.0%\n"),
            std::string::npos)
      << below;
}

// Every line within 80 columns, but for a path too long to fit, which has
// a line of its own with the figures below it.
TEST_F(SpaceTest, EightyColumns) {
  const std::string longName(80, 'n');
  BucketSpec big;
  big.NeverInline();
  for (int i = 0; i < 2000; ++i) big.Put("key" + std::to_string(i), std::string(60, 'v'));
  big.Put("blob", std::string(9000, 'b'));
  BucketSpec root;
  root.Nest(longName, BucketSpec().NeverInline().Nest("x", std::move(big)));
  root.Nest("short", BucketSpec().Put("a", "b"));
  testing::TestDb db(root);
  auto [out, err] = Run(db, {"space --all"});
  std::istringstream lines(out);
  bool sawLong = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() <= 80) continue;
    // Only the two long paths, alone on their lines (x's pages rank it
    // first), their figures on the line below.
    EXPECT_TRUE(line == "  1  " + longName + ".x" || line == "  3  " + longName) << line;
    sawLong = true;
  }
  EXPECT_TRUE(sawLong) << out;
  EXPECT_NE(out.find("overflow values 1"), std::string::npos) << out;
}

}  // namespace
}  // namespace vorn::shell
