// diff through ExecuteLine on pairs of small database files: exact rows in
// the text layout, the records of the machine formats, files that hold the
// same data in other page layouts, and the pair walk passing over pages both
// sides share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/color.h"
#include "console/output.h"
#include "explorer/diff.h"
#include "nlohmann/json.hpp"
#include "pagestore/tx.h"
#include "shell/root.h"
#include "tests/shell/test_db.h"

namespace vorn::shell {
namespace {

using dbwriter::BucketSpec;
using nlohmann::json;
using testing::Str;

std::string Int32(int32_t v) {
  std::string out(1, '\x02');
  for (int i = 0; i < 4; ++i) out += char(uint32_t(v) >> (8 * i));
  return out;
}

BucketSpec Numbered(int from, int to, int perLeaf) {
  BucketSpec b;
  for (int i = from; i <= to; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "k%03d", i);
    b.Put(key, Str("v" + std::to_string(i)));
  }
  b.MaxKeysPerLeaf(perLeaf);
  return b;
}

class DiffTest : public ::testing::Test {
 protected:
  void SetUp() override { console::SetColorEnabledForTest(false); }
  void TearDown() override { console::ResetColorForTest(); }

  // Runs the lines on newer's state, diff naming older's file as OTHER.
  static std::pair<std::string, std::string> Run(testing::TestDb& newer,
                                                 const std::vector<std::string>& lines) {
    return testing::RunCaptured(newer, lines);
  }
};

TEST_F(DiffTest, RowsInKeyOrderDepthFirst) {
  struct Case {
    const char* name;
    BucketSpec older, newer;
    std::vector<std::string> lines;  // before the diff
    std::string rows;                // standard output
  };
  BucketSpec sub;
  sub.Put("a", Str("1")).Put("b", Str("2")).Put("c", Str("3"));
  Case cases[] = {
      {"bytes and type changed",
       BucketSpec().Put("n", Str("5")).Put("s", Str("old")).Put("same", Str("x")),
       BucketSpec().Put("n", Int32(5)).Put("s", Str("new")).Put("same", Str("x")),
       {},
       "root  n  changed  string 5  ->  int32 5\n"
       "root  s  changed  old  ->  new\n"},
      // Four keys a leaf on the older side: the first and last keys of
      // leaves go and come, and the newer side splits its leaves elsewhere.
      {"keys at page boundaries",
       Numbered(1, 12, 4),
       Numbered(2, 13, 3).Put("k0045", Str("new")),
       {},
       "root  k001  removed  string v1\n"
       "root  k0045  added  string new\n"
       "root  k013  added  string v13\n"},
      {"whole buckets",
       BucketSpec().Nest("gone", sub).Put("x", Str("1")),
       BucketSpec().Nest("came", BucketSpec().Put("only", Str("1"))).Put("x", Str("1")),
       {},
       "root  came  added  bucket (1 key)\n"
       "root  gone  removed  bucket (3 keys)\n"},
      {"nested change, value became a bucket",
       BucketSpec()
           .Nest("a", BucketSpec().Nest("b", BucketSpec().Put("k", Str("1"))))
           .Put("z", Str("v")),
       BucketSpec()
           .Nest("a", BucketSpec().Nest("b", BucketSpec().Put("k", Str("2"))))
           .Nest("z", sub),
       {},
       "a.b  k  changed  1  ->  2\n"
       "root  z  changed  string v  ->  bucket (3 keys)\n"},
      {"below the current bucket only",
       BucketSpec().Nest("a", BucketSpec().Put("k", Str("1"))).Put("top", Str("1")),
       BucketSpec().Nest("a", BucketSpec().Put("k", Str("2"))).Put("top", Str("2")),
       {"cd a"},
       "a  k  changed  1  ->  2\n"},
      {"keys that are not UTF-8",
       BucketSpec().Put(std::string("\xff\x01", 2), Str("1")),
       BucketSpec().Put(std::string("\xfe", 1), Str("1")),
       {},
       "root  \xfe  added  string 1\n"
       "root  \xff\x01  removed  string 1\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestDb older(c.older), newer(c.newer);
    std::vector<std::string> lines = c.lines;
    lines.push_back("diff " + older.path());
    auto [out, err] = Run(newer, lines);
    const size_t footer = out.rfind("added: ");
    ASSERT_NE(footer, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, footer), c.rows);
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
  }
}

TEST_F(DiffTest, SameDataGivesNothingWhateverTheLayout) {
  BucketSpec small;
  small.Put("a", Str("1")).Put("b", Str("2"));
  BucketSpec a, b;
  a.Nest("data", Numbered(1, 300, 0)).Nest("small", small);
  b.Nest("data", Numbered(1, 300, 7)).Nest("small", BucketSpec(small).NeverInline());
  testing::TestDb older(a), newer(b);
  for (const std::string& other : {older.path(), newer.path()}) {
    auto [out, err] = Run(newer, {"diff " + other});
    EXPECT_EQ(out, "added: 0, removed: 0, changed: 0\n") << other;
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
  }
}

TEST_F(DiffTest, KeysOnlyAndLimit) {
  testing::TestDb older(Numbered(1, 5, 0)), newer(Numbered(3, 8, 0));
  auto [out, err] = Run(newer, {"diff --keys-only --limit 3 " + older.path()});
  EXPECT_EQ(out,
            "root  k001  removed\n"
            "root  k002  removed\n"
            "root  k006  added\n"
            "added: 1, removed: 2, changed: 0, limit: 3\n");
}

TEST_F(DiffTest, MachineRecordsHoldWholeTypedValues) {
  const std::string longText(300, 'x');
  BucketSpec a, b;
  a.Put("long", Str(longText)).Put("n", Str("5")).Nest("gone", BucketSpec().Put("k", Str("1")));
  b.Put("long", Str(longText + "y")).Put("n", Int32(5)).Put(std::string("\xff", 1), Str("new"));
  testing::TestDb older(a), newer(b);
  auto [out, err] = Run(newer, {"format json", "diff " + older.path()});
  const json doc = json::parse(out);
  EXPECT_EQ(doc["command"], "diff");
  EXPECT_EQ(doc["added"], 1);
  EXPECT_EQ(doc["removed"], 1);
  EXPECT_EQ(doc["changed"], 2);
  const json& rows = doc["rows"];
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["key"], "gone");
  EXPECT_EQ(rows[0]["change"], "removed");
  EXPECT_EQ(rows[0]["old_type"], "bucket");
  EXPECT_EQ(rows[0]["old_keys"], 1);
  EXPECT_TRUE(rows[0]["new_type"].is_null());
  EXPECT_EQ(rows[1]["key"], "long");
  EXPECT_EQ(rows[1]["old_value"], longText);
  EXPECT_EQ(rows[1]["new_value"], longText + "y");
  EXPECT_EQ(rows[2]["key"], "n");
  EXPECT_EQ(rows[2]["old_type"], "string");
  EXPECT_EQ(rows[2]["new_type"], "int32");
  EXPECT_EQ(rows[2]["new_value"], 5);
  EXPECT_EQ(rows[3]["key_hex"], "ff");
  EXPECT_EQ(rows[3]["change"], "added");

  auto [csv, csvErr] = Run(newer, {"format csv", "diff --keys-only " + older.path()});
  EXPECT_EQ(csv,
            "path,key,change\r\n,gone,removed\r\n,long,changed\r\n,n,changed\r\n,\xff,added\r\n");

  auto [lines, linesErr] = Run(newer, {"format jsonl", "diff " + older.path()});
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
#ifndef _WIN32  // no Python under Wine; the Linux build validates
  tests::TempDir dir{"vorn-diff-schema"};
  std::ofstream(dir.File("doc.json"), std::ios::binary) << out;
  std::ofstream(dir.File("rows.jsonl"), std::ios::binary) << lines;
  const std::string cmd = std::string("python3 ") +
                          VORN_SOURCE_DIR "/tests/shell/machine_output_check.py schema " +
                          VORN_SOURCE_DIR "/docs/machine-output.schema.json " +
                          dir.File("doc.json") + " " + dir.File("rows.jsonl");
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "schema validation failed";
#endif
}

TEST_F(DiffTest, RefusalsAndTheOtherFileLeftAlone) {
  testing::TestDb newer(Numbered(1, 3, 0));
  tests::TempDir dir{"vorn-diff"};
  const std::string empty = dir.File("empty.db");
  ASSERT_TRUE(dbwriter::WriteFile(empty, ""));
  auto [out, err] = Run(newer, {"diff", "diff " + dir.File("missing.db"), "diff " + empty});
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("Error: usage: diff OTHER [--keys-only] [--limit n]"), std::string::npos)
      << err;
  EXPECT_NE(err.find("Error: " + dir.File("missing.db") + ": stat"), std::string::npos) << err;
  EXPECT_NE(err.find("Error: " + empty + ": "), std::string::npos) << err;
  // An empty OTHER is refused, never laid out as a fresh database.
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);
}

// Within one file a subtree reached by the same page on both sides is
// passed over: comparing a large bucket with itself enters no page, and a
// bucket with one changed key enters only its path.
TEST_F(DiffTest, SharedPagesArePassedOver) {
  BucketSpec root;
  root.Nest("data", Numbered(1, 2000, 10));
  testing::TestDb db(root);
  Status st = db.state().Store().View([](pagestore::Tx& tx) -> Status {
    auto data = tx.Bucket(ByteView::Of("data"));
    if (!data) return Status::NotFound("data");
    size_t entered = 0;
    explorer::DiffWatch watch;
    watch.older = watch.newer = [&](const pagestore::PageRef&) {
      ++entered;
      return true;
    };
    struct Rows : explorer::DiffSink {
      bool Row(const explorer::DiffRow&) override { return ++n, true; }
      void Damage(const std::vector<std::string>&, const Status& e) override {
        ADD_FAILURE() << e.message();
      }
      int n = 0;
    } rows;
    EXPECT_TRUE(explorer::CompareBuckets(data, data, true, {"data"}, rows, watch).ok());
    EXPECT_EQ(rows.n, 0);
    EXPECT_EQ(entered, 0u);
    // The two files' way: every page read.
    EXPECT_TRUE(explorer::CompareBuckets(data, data, false, {"data"}, rows, watch).ok());
    EXPECT_EQ(rows.n, 0);
    EXPECT_GT(entered, 2 * 200u);
    return Status::OK();
  });
  EXPECT_TRUE(st.ok()) << st.message();
}

}  // namespace
}  // namespace vorn::shell
