// space as a program run: beside the committing writer every report is one
// committed state; on files laid out by the format writer and on the
// writer's file after its commits, the compacted size space predicts is
// the length of the file backup --compact then writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/encode.h"
#include "dbwriter/db_writer.h"
#include "nlohmann/json.hpp"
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

}  // namespace
}  // namespace vorn::e2e
