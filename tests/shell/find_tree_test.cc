// find, tree and check through ExecuteLine on small database files: exact
// output on both streams, damage reported where it is met.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/color.h"
#include "console/output.h"
#include "pagestore/page.h"
#include "shell/check.h"
#include "shell/find.h"
#include "shell/root.h"
#include "tests/shell/test_db.h"

namespace vorn::shell {
namespace {

using dbwriter::BucketSpec;
using testing::Str;
using testing::StripLogPrefixes;

BucketSpec Sample() {
  BucketSpec config;
  config.Put("Host", Str("alpha.example"))
      .Put("note", Str("line\nbreak HOST"))
      .Put("port", Str("80"));
  BucketSpec networks;
  networks.Nest("net1", BucketSpec().Put("name", Str("home")).Put("hostname", Str("h1")));
  networks.Nest("net2", BucketSpec().Put("name", Str("Office host")));
  BucketSpec root;
  root.Nest("config", config).Nest("hosts", BucketSpec()).Nest("networks", networks);
  root.Put("zero", std::string("\x00\x41\x42", 3)).Put("empty", "");
  return root;
}

class FindTreeTest : public ::testing::Test {
 protected:
  // The expected texts hold no colour codes. The switch lives outside the fixture, so TearDown
  // must reset it.
  void SetUp() override { console::SetColorEnabledForTest(false); }
  void TearDown() override { console::ResetColorForTest(); }

  // Runs the lines; yields standard output and standard error (log
  // prefixes removed), each in order.
  static std::pair<std::string, std::string> Run(testing::TestDb& db,
                                                 const std::vector<std::string>& lines) {
    return testing::RunCaptured(db, lines);
  }
};

// The arguments are what follows the command's name, leading space included. Unquoted words are
// joined by a single space, so "two  words" becomes "two words"; quotes keep their spaces and make
// "--keys  and" a text instead of an option.
TEST_F(FindTreeTest, ParseFindOptions) {
  struct Case {
    std::string args;
    std::string text;  // empty: an error is expected
    bool keys, values;
    int64_t limit;
    std::string error;
  } cases[] = {
      {" host", "host", true, true, 100, ""},
      {" --keys host", "host", true, false, 100, ""},
      {" host --values", "host", false, true, 100, ""},
      {" --keys --values host", "host", true, true, 100, ""},
      {" --limit 3 two  words", "two words", true, true, 3, ""},
      {" --limit -1 x", "x", true, true, -1, ""},
      {" \"--keys  and\" --keys", "--keys  and", true, false, 100, ""},
      {" \"open", "open", true, true, 100, ""},
      {"", "", false, false, 0, "usage: find [--keys|--values] [--limit n] TEXT"},
      {" --keys", "", false, false, 0, "usage: find [--keys|--values] [--limit n] TEXT"},
      {" --limit x host", "", false, false, 0, "--limit needs an integer"},
      {" host --limit", "", false, false, 0, "--limit needs an integer"},
  };
  for (const auto& c : cases) {
    Result<FindOptions> o = ParseFindOptions(c.args);
    // An error leaves no options to compare; the flags and limit in those rows are only fillers.
    if (c.text.empty()) {
      EXPECT_EQ(o.status().message(), c.error) << c.args;
      continue;
    }
    ASSERT_TRUE(o.ok()) << c.args;
    EXPECT_EQ(o->text, c.text) << c.args;
    EXPECT_EQ(o->keys, c.keys) << c.args;
    EXPECT_EQ(o->values, c.values) << c.args;
    EXPECT_EQ(o->limit, c.limit) << c.args;
  }
}

TEST_F(FindTreeTest, Find) {
  struct Case {
    std::vector<std::string> lines;
    std::string out, err;
  } cases[] = {
      // Keys and value texts, ignoring case, depth first in key order; a
      // bucket's own name is a hit too; values cut and escaped as ls does.
      {{"find host"},
       "config  Host  string  alpha.example\n"
       "config  note  string  line\\nbreak HOST\n"
       "root  hosts  Bucket  ...\n"
       "networks.net1  hostname  string  h1\n"
       "networks.net2  name  string  Office host\n"
       "found: 5, buckets searched: 6, limit: 100\n",
       "\n\n"},
      {{"find --keys HOST"},
       "config  Host  string  alpha.example\n"
       "root  hosts  Bucket  ...\n"
       "networks.net1  hostname  string  h1\n"
       "found: 3, buckets searched: 6, limit: 100\n",
       "\n\n"},
      {{"find host --values"},
       "config  note  string  line\\nbreak HOST\n"
       "networks.net2  name  string  Office host\n"
       "found: 2, buckets searched: 6, limit: 100\n",
       "\n\n"},
      // The search stops at the limit.
      {{"find --limit 2 host"},
       "config  Host  string  alpha.example\n"
       "config  note  string  line\\nbreak HOST\n"
       "found: 2, buckets searched: 2, limit: 2\n",
       "\n\n"},
      // An empty value's text is nil; a value the codec cannot render has
      // no text to match.
      {{"find nil"}, "root  empty  nil  nil\nfound: 1, buckets searched: 6, limit: 100\n", "\n\n"},
      {{"find --keys zero"},
       "root  zero  unknown  <nil>\nfound: 1, buckets searched: 6, limit: 100\n",
       "\n\n"},
      // Below the current bucket only; paths in full from the root.
      {{"cd networks", "find --limit 0 NAME"},
       "networks.net1  hostname  string  h1\n"
       "networks.net1  name  string  home\n"
       "networks.net2  name  string  Office host\n"
       "found: 3, buckets searched: 3, limit: no limit\n",
       "\n\n"},
      {{"cd hosts", "find x"}, "found: 0, buckets searched: 1, limit: 100\n", "\n\n"},
      {{"find"}, "", "Error: usage: find [--keys|--values] [--limit n] TEXT\n"},
      {{"find --limit many x"}, "", "Error: --limit needs an integer\n"},
  };
  for (const auto& c : cases) {
    testing::TestDb db(Sample());
    auto [out, err] = Run(db, c.lines);
    EXPECT_EQ(out, c.out) << c.lines.back();
    EXPECT_EQ(err, c.err) << c.lines.back();
  }
}

TEST_F(FindTreeTest, Tree) {
  BucketSpec wide;
  for (int i = 0; i < 53; ++i) wide.Nest("b" + std::to_string(100 + i), BucketSpec());
  BucketSpec deep;
  deep.Nest("l1",
            BucketSpec().Nest("l2", BucketSpec().Nest("l3", BucketSpec().Put("k", Str("v")))));
  BucketSpec root = Sample();
  root.Nest("deep", deep).Nest("wide", wide);

  std::string wideLines = "  wide (53 keys, 53 buckets)\n";
  for (int i = 0; i < 50; ++i) wideLines += "    b" + std::to_string(100 + i) + " (0 keys)\n";
  wideLines += "    ... and 3 more\n";

  struct Case {
    std::vector<std::string> lines;
    std::string out, err;
  } cases[] = {
      {{"tree"},
       "root (7 keys, 5 buckets)\n"
       "  config (3 keys)\n"
       "  deep (1 key, 1 bucket)\n"
       "    l1 (1 key, 1 bucket)\n"
       "  hosts (0 keys)\n"
       "  networks (2 keys, 2 buckets)\n"
       "    net1 (2 keys)\n"
       "    net2 (1 key)\n" +
           wideLines,
       "\n\n"},
      {{"tree 1"},
       "root (7 keys, 5 buckets)\n"
       "  config (3 keys)\n"
       "  deep (1 key, 1 bucket)\n"
       "  hosts (0 keys)\n"
       "  networks (2 keys, 2 buckets)\n"
       "  wide (53 keys, 53 buckets)\n",
       "\n\n"},
      {{"cd deep", "tree 0"},
       "deep (1 key, 1 bucket)\n"
       "  l1 (1 key, 1 bucket)\n"
       "    l2 (1 key, 1 bucket)\n"
       "      l3 (1 key)\n",
       "\n\n"},
      {{"cd deep", "cd l1", "tree  -1 "},
       "deep.l1 (1 key, 1 bucket)\n"
       "  l2 (1 key, 1 bucket)\n"
       "    l3 (1 key)\n",
       "\n\n"},
      {{"cd hosts", "tree"}, "hosts (0 keys)\n", "\n\n"},
      {{"tree two"}, "", "Error: invalid depth: two\n"},
  };
  for (const auto& c : cases) {
    testing::TestDb db(root);
    auto [out, err] = Run(db, c.lines);
    EXPECT_EQ(out, c.out) << c.lines.back();
    EXPECT_EQ(err, c.err) << c.lines.back();
  }
}

// Damage in one bucket is reported with its path; the search and the
// outline go on in the buckets that remain.
TEST_F(FindTreeTest, DamageIsReportedWhereMetAndTheWalkGoesOn) {
  BucketSpec broken;
  for (int i = 1; i <= 4; ++i) broken.Put("key" + std::to_string(i), Str("v"));
  broken.MaxKeysPerLeaf(2).NeverInline();
  BucketSpec root;
  root.Nest("a", BucketSpec().Put("key0", Str("v")));
  root.Nest("broken", broken);
  root.Nest("c", BucketSpec().Put("key5", Str("v")));
  dbwriter::Image img = dbwriter::Build(root);
  dbwriter::damage::SetBranchChild(img, img.layout.bucket_roots.at("broken"), 1, 1000);
  const std::string beyond = "page 1000: beyond the end of the file (" +
                             std::to_string(img.layout.page_count) + " pages)\n";
  testing::TestDb db(img);

  auto [out, err] = Run(db, {"find key"});
  EXPECT_EQ(out,
            "a  key0  string  v\n"
            "broken  key1  string  v\n"
            "broken  key2  string  v\n"
            "c  key5  string  v\n"
            "found: 4, buckets searched: 4, limit: 100\n");
  EXPECT_EQ(err, "\nError: broken: " + beyond + "\n");

  std::tie(out, err) = Run(db, {"tree"});
  EXPECT_EQ(out, "root (3 keys, 3 buckets)\n  a (1 key)\n  c (1 key)\n");
  EXPECT_EQ(err, "\nError: broken: " + beyond + "\n");
}

TEST_F(FindTreeTest, CheckReport) {
  BucketSpec big;
  for (int i = 0; i < 4; ++i) big.Put("k" + std::to_string(i), Str("v"));
  big.MaxKeysPerLeaf(2).NeverInline();
  BucketSpec root;
  root.Nest("a", BucketSpec().Nest("big", big)).Put("x", Str("y"));
  const dbwriter::Image sound = dbwriter::Build(root);
  const std::string hwm = std::to_string(sound.layout.page_count);
  const uint64_t branch = sound.layout.bucket_roots.at("a/big");

  // Sound, from any bucket: the whole file.
  {
    testing::TestDb db(root);
    auto [out, err] = Run(db, {"cd a", "check"});
    EXPECT_EQ(out,
              "meta 0: txid 0, ok\n"
              "meta 1: txid 1, ok, in use (higher txid)\n"
              "ok\n"
              "high-water mark " +
                  hwm +
                  ": 2 meta, 1 free list, 1 branch, 4 leaf, 0 overflow, "
                  "0 free pages; 7 keys; 3 buckets (0 inline)\n");
    EXPECT_EQ(err, "\n\n");
  }
  // Damaged: each problem with its bucket; the meta in use is the other one.
  {
    dbwriter::Image img = sound;
    dbwriter::damage::BreakChecksum(img, 1);
    dbwriter::damage::SetPageFlags(img, sound.layout.leaf_pages.at(1), 0x10);
    testing::TestDb db(img);
    auto [out, err] = Run(db, {"check"});
    const std::string leaf = std::to_string(sound.layout.leaf_pages.at(1));
    EXPECT_EQ(out,
              "meta 0: txid 0, ok, in use (meta 1 is invalid)\n"
              "meta 1: txid 1, checksum error\n"
              "page 1: meta page: checksum error\n"
              "page " +
                  leaf + ": invalid page type: " + leaf +
                  ": 10 (in bucket a.big)\n"
                  "page " +
                  leaf +
                  ": leaked: neither free nor reached from the root\n"
                  "3 problems\n")
        << "branch " << branch;
    EXPECT_EQ(err, "\n\n");
  }
  // A zeroed page says it is page 0: the line names the page reached.
  {
    dbwriter::Image img = sound;
    dbwriter::damage::ZeroPage(img, sound.layout.leaf_pages.at(1));
    testing::TestDb db(img);
    auto [out, err] = Run(db, {"check"});
    const std::string leaf = std::to_string(sound.layout.leaf_pages.at(1));
    EXPECT_NE(out.find("page " + leaf + ": invalid page type: 0: 0 (in bucket a.big)\n"),
              std::string::npos)
        << out;
  }
  // One free page is counted in the singular.
  {
    dbwriter::WriterOptions options;
    options.both_metas_current = false;  // the older meta's root page is free
    testing::TestDb db(dbwriter::Build(root, options));
    auto [out, err] = Run(db, {"check"});
    EXPECT_NE(out.find(" overflow, 1 free page; 7 keys; "), std::string::npos) << out;
  }
  // The list stops at its bound; the count goes on.
  pagestore::CheckReport report;
  report.meta[1].txid_ = 1;
  report.inUse = 1;
  report.inUseWhy = "higher txid";
  report.problems = {
      {pagestore::pageCorruptionf(9, "leaked: neither free nor reached from the root"), {}, false},
      {pagestore::pageCorruptionf(4, "reached more than once"), {}, true}};
  report.problemCount = 1000;
  EXPECT_EQ(FormatCheckReport(report),
            "meta 0: txid 0, ok\n"
            "meta 1: txid 1, ok, in use (higher txid)\n"
            "page 9: leaked: neither free nor reached from the root\n"
            "page 4: reached more than once (in bucket root)\n"
            "... and 998 more\n"
            "1000 problems\n");
}

}  // namespace
}  // namespace vorn::shell
