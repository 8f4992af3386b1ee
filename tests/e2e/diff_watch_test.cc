// diff and watch as a script runs them: diff's exit statuses, and watch
// beside the committing test writer, whose log of what each commit changed
// must be what watch printed, step by step, with steps that merged several
// commits or lost them said as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "dbwriter/db_writer.h"
#include "nlohmann/json.hpp"
#ifndef _WIN32
#include "tests/e2e/live_program.h"
#endif
#include "tests/e2e/run_program.h"
#include "tests/e2e/writer_process.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;
using nlohmann::json;

RunResult Shell(const std::vector<std::string>& args, const std::string& input = "") {
  RunResult r = RunProgram(VORN_EXPLORER_BIN, args, input, {"NO_COLOR="});
  r.err = StripLogPrefixes(r.err);
  return r;
}

TEST(DiffScript, ExitStatusLikeDiff) {
  tests::TempDir dir{"vorn-diff"};
  const std::string a = dir.File("a.db"), b = dir.File("b.db"), none = dir.File("none.db");
  ASSERT_TRUE(dbwriter::WriteFile(a, dbwriter::Build(BucketSpec().Put("k",
                                                                      "\x05"
                                                                      "1"))
                                         .bytes));
  ASSERT_TRUE(dbwriter::WriteFile(b, dbwriter::Build(BucketSpec().Put("k",
                                                                      "\x05"
                                                                      "2"))
                                         .bytes));
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int64_t status;
  } cases[] = {
      {{a, "-c", "diff " + a}, "", 0},
      {{a, "-c", "diff " + b}, "", 1},
      {{a, "-c", "diff " + none}, "", 1},
      // Differences are no failure: --bail runs on, and the status says them.
      {{a, "--bail", "-c", "diff " + b, "-c", "count"}, "", 1},
      {{a, "--bail", "-c", "diff " + a, "-c", "count"}, "", 0},
      // A failure after differences is still a failure, status 1.
      {{a, "-c", "diff " + b, "-c", "cd nothing"}, "", 1},
      // Piped commands without --bail end with 0, as every piped run does.
      {{a}, "diff " + b + "\n", 0},
      {{a, "--bail"}, "diff " + b + "\ncount\n", 1},
  };
  for (const Case& c : cases) {
    const RunResult r = Shell(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
  }
  const RunResult bail = Shell({a, "--bail", "-c", "diff " + b, "-c", "count"});
  EXPECT_NE(bail.out.find("Count: 1"), std::string::npos) << bail.out;
  EXPECT_NE(bail.out.find("root  k  changed  2  ->  1\n"), std::string::npos) << bail.out;
}

TEST(WatchScript, RefusedWithoutLiveAndEndsWithItsInput) {
  tests::TempDir dir{"vorn-watch"};
  const std::string db = dir.File("ctrl.db");
  ASSERT_TRUE(dbwriter::WriteFile(db, dbwriter::Build(BucketSpec().Put("k",
                                                                       "\x05"
                                                                       "1"))
                                          .bytes));
  const RunResult locked = Shell({db, "-c", "watch"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_NE(
      locked.err.find("Error: watch reads beside a running controller: open the file with --live"),
      std::string::npos)
      << locked.err;
  // Standard input is a pipe that has ended: nothing to wait for.
  const RunResult ended = Shell({"--live", db, "-c", "watch"});
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.out, "");
}

// One change of a key: its kind and both sides as the writer's log gives
// them ("-" for a side that has none, "bucket:N" for a bucket).
using Change = std::tuple<std::string, std::string, std::string, std::string>;  // key kind old new

struct Step {
  uint64_t from = 0, to = 0;
  bool lost = false;
  std::vector<Change> changes;
};

std::string SideOf(const json& row, const std::string& side) {
  const json& type = row[side + "_type"];
  if (type.is_null()) return "-";
  if (type == "bucket") return "bucket:" + std::to_string(row[side + "_keys"].get<int64_t>());
  return row[side + "_value"].get<std::string>();
}

std::vector<Step> StepsOf(const std::string& jsonl) {
  std::vector<Step> steps;
  std::istringstream in(jsonl);
  for (std::string line; std::getline(in, line);) {
    const json row = json::parse(line);
    const std::string change = row["change"];
    if (change == "commit" || change == "lost") {
      Step s;
      s.to = row["txid"];
      s.from = (row["merged_from"].is_null() ? s.to : row["merged_from"].get<uint64_t>()) - 1;
      s.lost = change == "lost";
      steps.push_back(s);
      continue;
    }
    if (steps.empty()) {
      ADD_FAILURE() << "a difference before any step: " << line;
      continue;
    }
    steps.back().changes.emplace_back(row["key"], change, SideOf(row, "old"), SideOf(row, "new"));
  }
  return steps;
}

// What the commits from+1 .. to changed together, in key order.
std::vector<Change> Composed(const std::vector<std::vector<std::string>>& log, uint64_t from,
                             uint64_t to) {
  std::map<std::string, std::pair<std::string, std::string>> net;  // key -> old, new
  for (const std::vector<std::string>& f : log) {
    const uint64_t txid = std::stoull(f[0]);
    if (txid <= from || txid > to) continue;
    auto [it, fresh] = net.try_emplace(f[1], f[3], f[4]);
    if (!fresh) it->second.second = f[4];
  }
  std::vector<Change> out;
  for (const auto& [key, sides] : net) {
    const auto& [old, now] = sides;
    if (old == now) continue;
    out.emplace_back(key, old == "-" ? "added" : now == "-" ? "removed" : "changed", old, now);
  }
  return out;
}

class WatchBesideWriter : public ::testing::Test {
 protected:
  void TearDown() override {
    if (writer_.running()) (void)writer_.Stop();
  }

  void StartWriter(const std::vector<std::string>& options) {
    std::vector<std::string> args = {db_, "600", "--log", log_};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(writer_.Start(db_, args));
  }

  // Watches "data" until count commits are covered; the steps printed,
  // checked against the writer's log: each compared step shows exactly
  // what its commits changed together, and the steps follow each other.
  std::vector<Step> Watch(int count, int intervalMs) {
    // Commands on standard input: watch leaves it alone and ends by count.
    const std::string input = "cd data\nwatch --count " + std::to_string(count) + " --interval " +
                              std::to_string(intervalMs) + "\n";
    const RunResult r = Shell({"--live", db_, "--format", "jsonl"}, input);
    const RunResult w = writerRun_ = writer_.Stop();
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    const std::vector<Step> steps = StepsOf(r.out);
#ifndef _WIN32  // no Python under Wine; the Linux build validates
    std::ofstream(dir_.File("watch.jsonl"), std::ios::binary) << r.out;
    const std::string check =
        std::string("python3 ") + VORN_SOURCE_DIR "/tests/shell/machine_output_check.py schema " +
        VORN_SOURCE_DIR "/docs/machine-output.schema.json " + dir_.File("watch.jsonl");
    EXPECT_EQ(std::system(check.c_str()), 0) << "schema validation failed";
#endif
    std::vector<std::vector<std::string>> log;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::istringstream f(line);
      for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
      if (fields.size() == 5) log.push_back(fields);
    }
    EXPECT_FALSE(steps.empty());
    const size_t at = r.err.find("watching txid ");
    EXPECT_NE(at, std::string::npos) << r.err;
    uint64_t previous = at == std::string::npos ? 0 : std::stoull(r.err.substr(at + 14));
    for (const Step& s : steps) {
      EXPECT_EQ(s.from, previous) << "steps must follow each other";
      EXPECT_GT(s.to, s.from);
      previous = s.to;
      if (s.lost) {
        EXPECT_TRUE(s.changes.empty());
      } else {
        EXPECT_EQ(s.changes, Composed(log, s.from, s.to)) << "txids " << s.from + 1 << ".." << s.to;
      }
    }
    return steps;
  }

  tests::TempDir dir_{"vorn-watch"};
  std::string db_ = dir_.File("ctrl.db");
  std::string log_ = dir_.File("commits.log");
  WriterProcess writer_;
  RunResult writerRun_;
};

// Cron and services start watch with standard input at its end (/dev/null,
// a closed descriptor): a count still watches that many commits.
TEST_F(WatchBesideWriter, ACountWatchesItsCommitsWhateverStandardInputDoes) {
  StartWriter({"--pause", "20"});
  const std::vector<std::string> args = {"--live", db_,  "--format",
                                         "jsonl",  "-c", "cd data; watch --count 3 --interval 5"};
  const RunResult ended = Shell(args, "");
  const RunResult closed = RunProgramWithoutInput(VORN_EXPLORER_BIN, args, {"NO_COLOR="});
  EXPECT_EQ(writer_.Stop().status, 0);
  for (const RunResult* r : {&ended, &closed}) {
    EXPECT_EQ(r->status, 0) << r->err;
    uint64_t commits = 0;
    for (const Step& s : StepsOf(r->out)) commits += s.to - s.from;
    EXPECT_GE(commits, 3u) << r->out;
  }
}

int Merged(const std::vector<Step>& steps) {
  return int(std::count_if(steps.begin(), steps.end(),
                           [](const Step& s) { return !s.lost && s.to > s.from + 1; }));
}
int Lost(const std::vector<Step>& steps) {
  return int(std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.lost; }));
}

TEST_F(WatchBesideWriter, EachCommitAsTheWriterLoggedIt) {
  StartWriter({"--pause", "30"});
  const std::vector<Step> steps = Watch(12, 2);
  EXPECT_GT(steps.size() - size_t(Lost(steps)), 0u);
}

// Pages freed are held for 40 commits, as while a reader holds an old
// state: watch, slower than the writer, compares the newest state with
// its base across several commits at once.
TEST_F(WatchBesideWriter, FasterCommitsAreMergedIntoOneStep) {
  StartWriter({"--pause", "1", "--hold", "40"});
  const std::vector<Step> steps = Watch(60, 25);
  EXPECT_GT(Merged(steps), 0);
}

// Pages freed are reused by the commit after next: a base more than one
// commit old is found written over, and the step is said to be lost.
TEST_F(WatchBesideWriter, ReusedPagesMakeTheStepLost) {
  StartWriter({"--pause", "1"});
  const std::vector<Step> steps = Watch(60, 100);
  EXPECT_GT(Lost(steps), 0);
}

// Pages freed are reused two commits later, and with keys of 200 bytes
// "data" spans several leaves under a branch: the writer puts the branch
// again and again in a page it held before, with the very same bytes,
// while the last leaf below it (same id) gained keys. A step across three
// commits meets that page on both sides: it shows every change or is
// lost, never "no differences".
TEST_F(WatchBesideWriter, PagesRewrittenWithTheirOwnBytesHideNoChange) {
  StartWriter({"--pad", "200", "--pause", "10", "--hold", "2"});
  const std::vector<Step> steps = Watch(300, 30);
  const size_t at = writerRun_.out.find("rewritten with the same bytes: ");
  ASSERT_NE(at, std::string::npos) << writerRun_.out;
  EXPECT_GT(std::stoull(writerRun_.out.substr(at + 31)), 0u) << writerRun_.out;
  EXPECT_GT(steps.size(), 0u);
}

#ifndef _WIN32
// watch in a machine format on a pipe, its input a pipe that stays open:
// each step's records come out as the step is seen (not once a buffer
// fills), and the end of the input ends the watch.
TEST_F(WatchBesideWriter, EachStepIsOutAtOnceAndTheEndOfInputEndsIt) {
  StartWriter({"--pause", "1"});
  LiveProgram shell;
  ASSERT_TRUE(
      shell.Start(VORN_EXPLORER_BIN,
                  {"--live", db_, "--format", "jsonl", "-c", "cd data", "-c", "watch --interval 1"},
                  {"NO_COLOR="}));
  EXPECT_TRUE(shell.WaitForOut("\"change\":")) << shell.err();
  // Held output would first come out as a whole buffer of 64 KiB.
  EXPECT_LT(shell.out().size(), size_t{64} << 10);
  shell.CloseInput();
  EXPECT_EQ(shell.Wait(), std::optional<int>(0)) << shell.err();
  EXPECT_EQ(writer_.Stop().status, 0);
}
#endif

}  // namespace
}  // namespace vorn::e2e
