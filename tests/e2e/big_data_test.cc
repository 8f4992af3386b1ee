// Big and strange data through the real program: a 100 MB value, keys made
// of control bytes and invalid UTF-8, 65534 elements on one page, buckets
// nested 64 levels deep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/console/pty_harness.h"
#include "tests/e2e/live_program.h"
#include "tests/e2e/run_program.h"
#include "dbwriter/db_writer.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

class BigData : public ::testing::Test {
 protected:
  RunResult Shell(const std::string& input) {
    RunResult r = RunProgram(VORN_EXPLORER_BIN, {db_}, input, {"NO_COLOR="});
    r.err = StripLogPrefixes(r.err);
    return r;
  }

  tests::TempDir tmp_{"vorn-big"};
  const fs::path& dir_ = tmp_.path();
  std::string db_ = tmp_.File("ctrl.db");
};

// The number in a report row "Name   <number>   description".
int64_t ReportValue(const std::string& report, const std::string& name) {
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string first;
    int64_t value;
    if (fields >> first && first == name && fields >> value) return value;
  }
  return -1;
}

TEST_F(BigData, AHundredMegabyteValueIsListedCutAndShownWhole) {
  constexpr size_t kSize = 100'000'000;
  {
    BucketSpec root;
    root.Put("big", "\x05" + std::string(kSize, 'x'));
    root.Put("small",
             "\x05"
             "s");
    ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(root).bytes));
  }  // the image is gone before the program runs

  LiveProgram shell;
  ASSERT_TRUE(shell.Start(VORN_EXPLORER_BIN, {db_}, {"NO_COLOR="}));
  ASSERT_TRUE(shell.Send("ls\nshow big\ncount\n"));
  ASSERT_TRUE(shell.WaitForOut("Count: 2\n", 120000)) << shell.err().substr(0, 2000);
  // Read the peak before quitting: the figure belongs to the live process.
  const uint64_t peak_kib = shell.PeakRssKiB();
  ASSERT_TRUE(shell.Send("quit\n"));
  ASSERT_EQ(shell.Wait(), 0);

  std::printf("peak RSS of the shell showing a %zu-byte value: %llu MiB\n", kSize,
              static_cast<unsigned long long>(peak_kib / 1024));
  EXPECT_GT(peak_kib, 0u);
  EXPECT_LT(peak_kib, 2u * 1024 * 1024) << "under 2 GiB";

  // The listing cuts the value at 50 bytes.
  EXPECT_NE(shell.out().find("big    string  " + std::string(50, 'x') + "  \n"), std::string::npos)
      << shell.out().substr(0, 500);
  EXPECT_EQ(shell.out().find(std::string(51, 'x')), std::string::npos);
  // show writes it whole, as one line of its own on standard error.
  const std::string& err = shell.err();
  const size_t from = err.find("\nxxxx");
  ASSERT_NE(from, std::string::npos);
  const size_t to = err.find_first_not_of('x', from + 1);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(to - from - 1, kSize);
  EXPECT_EQ(err[to], '\n');
}

// A value of tens of megabytes costs the memory of its pages, not of its
// text: show streams it in live mode too (a hex dump is five times the
// value), and a find hit keeps only what its row shows.
TEST_F(BigData, LargeValuesAreStreamedInLiveModeAndFindCopiesOnlyTheShownBytes) {
  constexpr size_t kDump = 32u << 20, kText = 64u << 20;
  {
    BucketSpec root;
    root.Put("dump", "\x09" + std::string(kDump, '\x01'));  // no type: shown as a hex dump
    root.Put("text", "\x05needle" + std::string(kText, 'y'));
    ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(root).bytes));
  }
  LiveProgram shell;
  ASSERT_TRUE(shell.Start(VORN_EXPLORER_BIN, {"--live", db_}, {"NO_COLOR="}));
  ASSERT_TRUE(shell.Send("show dump\ncount\n"));
  ASSERT_TRUE(shell.WaitForOut("Count: 2\n", 300000)) << shell.err().substr(0, 2000);
  const uint64_t shown_kib = shell.PeakRssKiB();
  ASSERT_TRUE(shell.Send("find needle\n"));
  ASSERT_TRUE(shell.WaitForOut("found: 1,", 300000)) << shell.err().substr(0, 2000);
  const uint64_t found_kib = shell.PeakRssKiB();
  ASSERT_TRUE(shell.Send("quit\n"));
  ASSERT_EQ(shell.Wait(), 0);

  std::printf("peak RSS: %llu MiB after show of a %zu MiB dump, %llu MiB after find in %zu MiB\n",
              static_cast<unsigned long long>(shown_kib >> 10), kDump >> 20,
              static_cast<unsigned long long>(found_kib >> 10), kText >> 20);
  // The pages read and the program (about 25 MiB under the sanitizers)
  // stay below these; the dump's text (160 MiB) held, or the searched text
  // copied into the row (64 MiB), would pass them.
  EXPECT_LT(shown_kib >> 10, (kDump >> 20) + 60);
  EXPECT_LT(found_kib >> 10, ((kDump + kText) >> 20) + 60);
  EXPECT_NE(shell.out().find("needle" + std::string(44, 'y') + "\n"), std::string::npos);
  // The whole dump: its last line (the tag byte counts too), then its size.
  EXPECT_NE(shell.err().find("\n02000000  01 "), std::string::npos);
  EXPECT_NE(shell.err().find("|\n02000001\n"), std::string::npos);
  EXPECT_EQ(shell.err().find("Error"), std::string::npos) << shell.err().substr(0, 2000);
}

TEST_F(BigData, KeysOfControlBytesAndInvalidUtf8) {
  struct Key {
    std::string bytes;
    size_t code_points;  // each byte outside a valid sequence counts one
  };
  std::string euros;
  for (int i = 0; i < 10; ++i) euros += "\xe2\x82\xac";
  const Key keys[] = {
      {"ctl\x01\x02\x1b[31m", 10},  // control bytes, an escape sequence
      {"tab\there", 8},             // a tab, kept
      {"\xff\xfe", 2},              // never valid
      {"\xc0\xaf"
       "over",
       6},  // overlong form
      {"\xed\xa0\x80"
       "sur",
       6},                                   // a surrogate
      {"\xf4\x90\x80\x80", 4},               // above U+10FFFF
      {"cut\xe2\x82", 5},                    // sequence cut short at the end
      {"\xc3\xa9t\xc3\xa9", 3},              // valid: two 2-byte letters
      {euros + std::string(8, '\xe2'), 18},  // widest: 38 bytes, 18 code points
  };
  BucketSpec root;
  // Values carry raw bytes too (a tab would be escaped in the listing, so
  // they hold none).
  for (const Key& k : keys) root.Put(k.bytes, "\x05v\x01" + std::to_string(k.bytes.size()));
  root.Nest(
      "\x7f\x01\xff"
      "box",
      BucketSpec().Put("in\x02side", std::string("\x05\xfe\x00\xff!", 5)));
  ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(root).bytes));

  RunResult r = Shell(std::string("ls\n") + "show ctl\x01\x02\x1b[31m\n" + "show \xff\xfe\n" +
                      "cd \x7f\x01\xff"
                      "box\n" +
                      "pwd\nls\nshow in\x02side\ncount\nstats-bucket\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;

  // Widths: the key column is the widest key's code points plus 2, and each
  // key is padded by its own code point count. The key itself is unchanged.
  const size_t column = 18 + 2;
  for (const Key& k : keys) {
    const std::string row = k.bytes + std::string(column - k.code_points, ' ') + "string  v\x01" +
                            std::to_string(k.bytes.size());
    EXPECT_NE(r.out.find(row), std::string::npos) << "key of " << k.bytes.size() << " bytes";
  }
  EXPECT_NE(r.out.find("\x7f\x01\xff"
                       "box" +
                       std::string(column - 6, ' ') + "Bucket  ..."),
            std::string::npos);
  // Values and the path come out byte for byte.
  EXPECT_NE(r.err.find("\nv\x01"
                       "10\nv\x01"
                       "2\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\x7f\x01\xff"
                       "box\n"),
            std::string::npos);
  EXPECT_NE(r.err.find(std::string("\xfe\x00\xff!\n", 5)), std::string::npos);
  EXPECT_NE(r.out.find("Count: 1\n"), std::string::npos);
  EXPECT_EQ(ReportValue(r.out, "KeyN"), 1);
}

// A leaf page of 65534 elements (the most the store writes on one page):
// 1 MiB pages, the leaf spilling into one overflow slot.
TEST_F(BigData, SixtyFiveThousandFiveHundredThirtyFourElementsOnOnePage) {
  constexpr uint32_t kPageSize = 1 << 20;
  constexpr size_t kCount = 65534;
  dbwriter::WriterOptions opts;
  opts.page_size = kPageSize;
  dbwriter::Image img = dbwriter::Build(BucketSpec(), opts);
  const uint64_t leaf = img.bytes.size() / kPageSize;

  // Keys k00000 to k65533, values int32 tags: 6 + 5 bytes each.
  std::string body(16 + 16 * kCount, '\0');
  for (size_t i = 0; i < kCount; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "k%05zu", i);
    const uint32_t pos = static_cast<uint32_t>(body.size() - (16 + 16 * i));
    const uint32_t flags = 0, ksize = 6, vsize = 5, n = static_cast<uint32_t>(i);
    char* e = body.data() + 16 + 16 * i;
    std::memcpy(e, &flags, 4);
    std::memcpy(e + 4, &pos, 4);
    std::memcpy(e + 8, &ksize, 4);
    std::memcpy(e + 12, &vsize, 4);
    body.append(key, 6);
    body += '\x02';
    body.append(reinterpret_cast<const char*>(&n), 4);
  }
  const size_t used = body.size();
  const uint32_t overflow = static_cast<uint32_t>((used + kPageSize - 1) / kPageSize - 1);
  ASSERT_EQ(overflow, 1u);
  const uint16_t leaf_flag = 0x02, count = kCount;
  std::memcpy(body.data(), &leaf, 8);
  std::memcpy(body.data() + 8, &leaf_flag, 2);
  std::memcpy(body.data() + 10, &count, 2);
  std::memcpy(body.data() + 12, &overflow, 4);
  body.resize((overflow + 1) * size_t{kPageSize}, '\0');
  img.bytes += body;
  dbwriter::damage::SetMetaRoot(img, 0, leaf);
  dbwriter::damage::SetMetaRoot(img, 1, leaf);
  ASSERT_TRUE(dbwriter::WriteFile(db_, img.bytes));

  RunResult r = Shell(
      "count\nls --limit 2\nls --skip 65533\nshow k65533\nshow k00000\n"
      "stats-bucket\nla\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Count: 65534\n"), std::string::npos);
  EXPECT_NE(r.out.find("k00000  int32  0      \nk00001  int32  1      \nskipped: 0, limit: 2"),
            std::string::npos);
  EXPECT_NE(r.out.find("k65533  int32  65533  \nskipped: 65533, limit: 100"), std::string::npos);
  EXPECT_NE(r.err.find("\n65533\n0\n"), std::string::npos) << r.err.substr(0, 500);
  EXPECT_EQ(ReportValue(r.out, "KeyN"), 65534);
  EXPECT_EQ(ReportValue(r.out, "LeafPageN"), 1);
  EXPECT_EQ(ReportValue(r.out, "LeafOverflowN"), 1);
  EXPECT_EQ(ReportValue(r.out, "LeafInuse"), static_cast<int64_t>(used));
  EXPECT_EQ(ReportValue(r.out, "LeafAlloc"), 2 * int64_t{kPageSize});
  const size_t all = r.out.find("skipped: 0, limit: no limit");
  ASSERT_NE(all, std::string::npos);
  const size_t header = r.out.rfind("Key     Type   Value  \n", all);
  ASSERT_NE(header, std::string::npos);
  size_t rows = 0;
  for (size_t at = r.out.find('\n', header); at < all; at = r.out.find('\n', at + 1)) ++rows;
  EXPECT_EQ(rows, kCount + 1);  // the header's line end, then one per row
}

std::string Level(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "n%02d", i);
  return name;
}

BucketSpec Nested(int levels) {
  BucketSpec inner;
  inner.Put("leaf",
            "\x05"
            "deep");
  for (int i = levels; i >= 1; --i) inner = BucketSpec().Nest(Level(i), inner);
  return inner;
}

TEST_F(BigData, BucketsNestedSixtyFourLevelsDeep) {
  ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(Nested(64)).bytes));
  std::string down, path;
  for (int i = 1; i <= 64; ++i) {
    down += "cd " + Level(i) + "\n";
    path += (i > 1 ? "." : "") + Level(i);
  }
  RunResult r = Shell(down + "pwd\nshow leaf\ncount\nstats-bucket\nroot\nstats-bucket\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(path + "\ndeep\n"), std::string::npos) << r.err;
  // The innermost bucket alone, then the root with every level below it:
  // 65 buckets, each one page level deep.
  const size_t second = r.out.find("Property", r.out.find("Property") + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(ReportValue(r.out.substr(0, second), "Depth"), 1);
  EXPECT_EQ(ReportValue(r.out.substr(second), "Depth"), 65);
  EXPECT_EQ(ReportValue(r.out.substr(second), "BucketN"), 65);
  EXPECT_EQ(ReportValue(r.out.substr(second), "KeyN"), 65);
}

TEST_F(BigData, ThePromptAbbreviatesASixtyFourLevelPath) {
  ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(Nested(64)).bytes));
  vorn::testing::PtySession pty;
  ASSERT_TRUE(pty.Start({VORN_EXPLORER_BIN, db_}, 24, 100, {"TERM=xterm", "NO_COLOR=1"}));
  ASSERT_TRUE(pty.WaitForText("root>"));
  for (int i = 1; i <= 64; ++i) pty.Send("cd " + Level(i) + "\r");
  ASSERT_TRUE(pty.WaitForText("n01...n62.n63.n64>")) << pty.screen().Text();
  pty.Send("quit\r");
  const auto status = pty.WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// An export to standard output in live mode is held until the read is
// known to be one state: in a temporary file, not in memory, so an export
// larger than memory is written, never aborted. Its memory is the pages
// read and a row's text.
TEST_F(BigData, ALiveExportToStandardOutputIsHeldOutsideMemory) {
  constexpr size_t kValues = 48, kValue = 1u << 20;
  {
    BucketSpec root;
    for (size_t i = 0; i < kValues; ++i)  // no type: exported as hex, twice its size
      root.Put("v" + std::to_string(100 + i), "\x09" + std::string(kValue, char(i)));
    ASSERT_TRUE(dbwriter::WriteFile(db_, dbwriter::Build(root).bytes));
  }
  // Under AddressSanitizer freed rows wait in its quarantine (256 MiB by
  // default), which would count as held: kept small here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan ? asan : "") + ":quarantine_size_mb=8";
  LiveProgram shell;
  ASSERT_TRUE(
      shell.Start(VORN_EXPLORER_BIN, {"--live", db_}, {"NO_COLOR=", "ASAN_OPTIONS=" + options}));
  ASSERT_TRUE(shell.Send("export --format jsonl\ncount\n"));
  ASSERT_TRUE(shell.WaitForOut("Count: 48\n", 300000)) << shell.err().substr(0, 2000);
  const uint64_t peak_kib = shell.PeakRssKiB();
  ASSERT_TRUE(shell.Send("quit\n"));
  ASSERT_EQ(shell.Wait(), 0);
  const size_t exported = shell.out().size();
  std::printf("peak RSS: %llu MiB after a live export of %zu MiB to standard output\n",
              static_cast<unsigned long long>(peak_kib >> 10), exported >> 20);
  EXPECT_GT(exported, 2 * kValues * kValue);
  EXPECT_GE(std::count(shell.out().begin(), shell.out().end(), '\n'), 48);
  // The pages read and the program (about 25 MiB under the sanitizers)
  // stay below this; the export held in memory (96 MiB) would pass it.
  EXPECT_LT(peak_kib >> 10, ((kValues * kValue) >> 20) + 60);
}

}  // namespace
}  // namespace vorn::e2e
