// space as a program run: beside the committing writer every report is one
// committed state; on files laid out by the format writer and on the
// writer's file after its commits, the compacted size space predicts is
// the length of the file backup --compact then writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/encode.h"
#include "dbwriter/db_writer.h"
#include "nlohmann/json.hpp"
#include "pagestore/page.h"
#include "tests/e2e/run_program.h"
#include "tests/e2e/writer_process.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

using dbwriter::BucketSpec;
using nlohmann::json;

// Each line of standard output as a JSON document.
std::vector<json> Documents(const std::string& out) {
  std::vector<json> docs;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    docs.push_back(json::parse(out.substr(at, end - at), nullptr, false));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return docs;
}

uint64_t U(const json& j) { return j.get<uint64_t>(); }

// The file's slots by use make its high-water mark: one state's figures.
void ExpectOneState(const json& space) {
  const json& p = space["pages"];
  EXPECT_EQ(U(p["meta"]) + U(p["freelist"]) + U(p["branch"]) + U(p["leaf"]) + U(p["overflow"]) +
                U(p["free"]) + U(p["unreachable"]),
            U(space["file"]["high_water"]))
      << space.dump();
  EXPECT_EQ(U(p["free"]), U(space["free_list"]["pages"]));
}

class SpaceRun : public ::testing::Test {
 protected:
  RunResult Shell(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(VORN_EXPLORER_BIN, args, input, {"NO_COLOR="});
  }

  tests::TempDir dir_{"vorn-space"};
  std::string db_ = dir_.File("ctrl.db");
  WriterProcess writer_;
};

// Reports taken while the writer commits (its free pages moving from state
// to state): each holds together as one state, and the data bucket's own
// keys and its nested bucket's keys come from the same one.
TEST_F(SpaceRun, BesideTheWriterEachReportIsOneState) {
  ASSERT_TRUE(writer_.Start(db_, {db_, "600", "--pad", "30", "--pause", "4"}));
  std::string input = "format jsonl\ncd data\n";
  for (int i = 0; i < 20; ++i) input += "space\n";
  // Runs until the reports have seen the writer move on (a loaded machine
  // may run many reports between two commits), within a bound of runs.
  uint64_t first = 0, last = 0;
  for (int run = 0; run < 100 && last == first; ++run) {
    RunResult r = Shell({"--live", db_}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<json> docs = Documents(r.out);
    ASSERT_EQ(docs.size(), 20u) << r.out;
    for (const json& d : docs) {
      ExpectOneState(d);
      // Transaction k: data holds keys 1..k, n, and sub (3 keys) when k is odd.
      const json& data = d["buckets"][0];
      ASSERT_EQ(data["path"], json({"data"}));
      const uint64_t own = U(data["keys"]), below = U(data["total_keys"]) - own;
      EXPECT_EQ(own % 2, 1u) << d.dump();
      EXPECT_EQ(below, U(d["buckets_below"]) == 2 ? 3u : 0u) << d.dump();
      if (first == 0) first = U(d["txid"]);
      EXPECT_GE(U(d["txid"]), last);
      last = U(d["txid"]);
    }
  }
  RunResult w = writer_.Stop();
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_GT(last, first) << "the writer committed nothing while the shell read";
}

// What space predicts for the compacted copy of db, and the length of the
// file backup --compact then writes.
std::pair<uint64_t, uint64_t> PredictedAndWritten(const std::string& db, const std::string& copy) {
  RunResult space = RunProgram(VORN_EXPLORER_BIN, {"--format", "json", db, "-c", "space"}, "");
  EXPECT_EQ(space.status, 0) << space.err;
  const json doc = json::parse(space.out, nullptr, false);
  EXPECT_TRUE(doc.is_object() && doc["compacted"].is_object()) << space.out;
  if (!doc.is_object() || !doc["compacted"].is_object()) return {0, 1};
  std::filesystem::remove(copy);
  RunResult backup = RunProgram(VORN_EXPLORER_BIN, {db, "-c", "backup --compact " + copy}, "");
  EXPECT_EQ(backup.status, 0) << backup.out << backup.err;
  return {U(doc["compacted"]["bytes"]), std::filesystem::file_size(copy)};
}

std::string Value(size_t n, char c) { return codec::EncodeString(std::string(n, c)); }

// Half-full leaves, values that run into overflow slots, inline buckets
// and buckets nested three deep with pages of their own.
BucketSpec Shapes() {
  BucketSpec half;
  half.NeverInline().MaxKeysPerLeaf(10);
  for (int i = 0; i < 45; ++i) half.Put("k" + std::to_string(100 + i), Value(150, 'h'));
  BucketSpec big;
  big.Put("a", Value(5, 's')).Put("blob", Value(10000, 'b')).Put("c", Value(5000, 'c'));
  BucketSpec deep;
  deep.MaxKeysPerLeaf(3).MaxKeysPerBranch(2);
  for (int i = 0; i < 20; ++i) deep.Put("d" + std::to_string(10 + i), Value(40, 'd'));
  deep.Nest("inner", BucketSpec().NeverInline().Nest("x", BucketSpec().Put("i", Value(1, 'v'))));
  BucketSpec root;
  root.Nest("half", std::move(half))
      .Nest("big", std::move(big))
      .Nest("tiny", BucketSpec().Put("x", Value(1, '1')))
      .Nest("empty", BucketSpec())
      .Nest("deep", std::move(deep))
      .Put("plain", Value(5, 'p'));
  return root;
}

// Pages appended past the mark, the mark moved over them, some of them
// listed free: runs, a free tail, unreachable pages.
dbwriter::Image WithFreePages(dbwriter::Image img) {
  const uint64_t hwm = img.layout.page_count;
  img.bytes.resize(img.bytes.size() + 10 * size_t{img.layout.page_size}, '\0');
  for (int m = 0; m < 2; ++m) dbwriter::damage::SetMetaHighWater(img, m, hwm + 10);
  dbwriter::damage::SetFreeList(img, {hwm, hwm + 1, hwm + 4, hwm + 7, hwm + 8, hwm + 9});
  return img;
}

TEST_F(SpaceRun, ThePredictionIsTheCompactedCopysLengthOnEveryFixture) {
  dbwriter::WriterOptions small, unaligned;
  small.page_size = 1024;
  unaligned.unaligned_nested_values = true;
  const struct {
    const char* name;
    dbwriter::Image image;
  } cases[] = {
      {"fresh database", dbwriter::Build(BucketSpec())},
      {"shapes", dbwriter::Build(Shapes())},
      {"shapes, 1 KiB pages", dbwriter::Build(Shapes(), small)},
      {"shapes, unaligned nested values", dbwriter::Build(Shapes(), unaligned)},
      {"free pages in runs and a free tail", WithFreePages(dbwriter::Build(Shapes()))},
      {"a chain of 200 paged buckets", dbwriter::PagedChain(200, "n", "bottom", Value(3, 'v'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(dbwriter::WriteFile(db_, c.image.bytes));
    auto [predicted, written] = PredictedAndWritten(db_, dir_.File("compact.db"));
    EXPECT_EQ(predicted, written);
  }
}

// The writer's file after a run of its commits (pages freed and reused,
// buckets moving between inline and paged): the prediction holds too.
TEST_F(SpaceRun, ThePredictionIsTheCompactedCopysLengthAfterTheWritersCommits) {
  ASSERT_TRUE(writer_.Start(db_, {db_, "600", "--pad", "30", "--big", "300", "--pause", "4"}));
  // Until the writer is a few dozen commits on, within a bound of runs.
  uint64_t txid = 0;
  for (int run = 0; run < 1000 && txid < 40; ++run) {
    RunResult r = Shell({"--live", "--format", "json", db_, "-c", "space --limit 1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << r.out;
    ExpectOneState(doc);
    txid = U(doc["txid"]);
  }
  RunResult w = writer_.Stop();
  ASSERT_EQ(w.status, 0) << w.err;
  ASSERT_GE(txid, 40u);
  auto [predicted, written] = PredictedAndWritten(db_, dir_.File("compact.db"));
  EXPECT_EQ(predicted, written);
}

// The child that element i of a branch page of img names.
uint64_t ChildOf(const dbwriter::Image& img, uint64_t branch, uint32_t i) {
  const uint64_t ps = img.layout.page_size;
  ByteView key;
  uint64_t child = 0;
  EXPECT_TRUE(pagestore::branchElementAt(
      reinterpret_cast<const uint8_t*>(img.bytes.data()) + branch * ps, ps, i, &key, &child));
  return child;
}

// A zeroed branch page and a zeroed leaf: the report goes on, names both
// pages with their buckets in every format, leaves the compacted size
// unknown, and the command's status is that of damage met.
TEST_F(SpaceRun, GoesOnPastZeroedPagesAndSaysSo) {
  dbwriter::Image img = dbwriter::Build(Shapes());
  const uint64_t ps = img.layout.page_size;
  const uint64_t branch = ChildOf(img, img.layout.bucket_roots.at("deep"), 0);
  const uint64_t leaf = ChildOf(img, img.layout.bucket_roots.at("half"), 1);
  for (uint64_t id : {branch, leaf}) {
    std::fill_n(img.bytes.begin() + static_cast<std::ptrdiff_t>(id * ps), ps, '\0');
  }
  ASSERT_TRUE(dbwriter::WriteFile(db_, img.bytes));

  RunResult text = Shell({db_, "-c", "space --limit 2"});
  EXPECT_NE(text.status, 0) << "damage met is the command's finding";
  const std::string named =
      "Damage         2 damaged pages: they and the pages below them are "
      "left out of\n"
      "               the figures (and count as unreachable)\n"
      "  page " +
      std::to_string(branch) +
      " in bucket deep: invalid page type: 0: 0\n"
      "  page " +
      std::to_string(leaf) +
      " in bucket half: invalid page type: 0: 0\n\n"
      "Compacted      not known: backup --compact would stop at the damage\n";
  EXPECT_NE(text.out.find(named), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Buckets by the bytes of their own pages: 2 of"), std::string::npos)
      << text.out;

  RunResult machine = Shell({"--format", "json", db_, "-c", "space"});
  EXPECT_EQ(machine.status, text.status);
  const json doc = json::parse(machine.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << machine.out;
  ExpectOneState(doc);
  EXPECT_TRUE(doc["compacted"].is_null());
  EXPECT_EQ(U(doc["damage_count"]), 2u);
  ASSERT_EQ(doc["damage"].size(), 2u);
  EXPECT_EQ(doc["damage"][0],
            json({{"page", branch}, {"bucket", {"deep"}}, {"message", "invalid page type: 0: 0"}}));
  EXPECT_EQ(doc["damage"][1]["page"], leaf);
  EXPECT_EQ(doc["damage"][1]["bucket"], json({"half"}));
  EXPECT_GE(U(doc["pages"]["unreachable"]), 3u) << "the two pages and those below the branch";

  // The damaged report meets the schema too (where Python has jsonschema).
  if (std::system("python3 -c 'import jsonschema' 2>/dev/null") != 0) return;
  const std::string saved = dir_.File("space.json");
  std::ofstream(saved, std::ios::binary) << machine.out;
  const std::string check = std::string("python3 ") + VORN_SOURCE_DIR +
                            "/tests/shell/machine_output_check.py schema " + VORN_SOURCE_DIR +
                            "/docs/machine-output.schema.json " + saved;
  EXPECT_EQ(std::system(check.c_str()), 0) << "schema validation failed";
}

}  // namespace
}  // namespace vorn::e2e
