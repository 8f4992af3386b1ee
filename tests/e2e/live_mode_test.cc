// The shell in live mode beside a writer process that holds the exclusive
// lock and commits continuously (vorn-live-writer): every answer is one
// committed state, never a mix, and nothing crashes; a listing that the
// commits always outrun ends with an error instead of a mixed listing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/run_program.h"
#include "tests/e2e/writer_process.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;

class LiveMode : public ::testing::Test {
 protected:
  void TearDown() override {
    if (writer_.running()) (void)WaitForWriter();
  }

  // Starts the writer and waits until it holds the lock. It commits until
  // WaitForWriter stops it (at most kWriterLimit seconds), so its commits
  // span the shell's whole run however the machine's load stretches either.
  void StartWriter(const std::vector<std::string>& options) {
    std::vector<std::string> args = {db_, std::to_string(kWriterLimit)};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(writer_.Start(db_, args));
  }

  RunResult WaitForWriter() { return writer_.Stop(); }

  RunResult Shell(const std::string& input) {
    RunResult r = RunProgram(VORN_EXPLORER_BIN, {"--live", db_}, input, {"NO_COLOR="});
    r.err = StripLogPrefixes(r.err);
    return r;
  }

  // Runs the commands while the writer commits; every one must succeed.
  void ShellBesideTheWriter(const std::string& input) {
    StartWriter({"--pad", "30", "--pause", "4"});
    RunResult r = Shell(input);
    RunResult w = WaitForWriter();
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  }

  static constexpr int kWriterLimit = 600;
  tests::TempDir dir_{"vorn-live"};
  std::string db_ = dir_.File("ctrl.db");
  WriterProcess writer_;
};

std::vector<std::string> Lines(std::string text) {
  // The listing's last line ends on standard error.
  for (size_t at = 0; (at = text.find("limit: no limit", at)) != std::string::npos;) {
    at += 15;
    text.insert(at, "\n");
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Transaction k: keys 1..k, n = k, and "sub" (3 keys) when k is odd.
int64_t KeysOf(int64_t k) { return k + 1 + (k % 2); }

// Copies taken while the writer commits: each is one committed state, which
// the store opens and checks sound, with the keys that state had.
TEST_F(LiveMode, ABackupIsOneCommittedState) {
  std::string input;
  for (int i = 0; i < 5; ++i)
    input += "backup " + dir_.File("copy" + std::to_string(i) + ".db") + "\n";
  ShellBesideTheWriter(input);
  for (int i = 0; i < 5; ++i) {
    const std::string copy = dir_.File("copy" + std::to_string(i) + ".db");
    RunResult c = RunProgram(VORN_EXPLORER_BIN, {copy, "-c", "check; cd data; count; show n"}, "",
                             {"NO_COLOR="});
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_NE(c.out.find("\nok\n"), std::string::npos) << c.out;
    const size_t at = c.out.find("Count: ");
    ASSERT_NE(at, std::string::npos) << c.out;
    const int64_t count = std::stoll(c.out.substr(at + 7));
    int64_t n = -1;
    for (const std::string& line : Lines(StripLogPrefixes(c.err))) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
        n = std::stoll(line);
    }
    ASSERT_GE(n, 1) << c.err;
    EXPECT_EQ(count, KeysOf(n)) << copy;
  }
}

// An export to a file while the writer commits: one committed state, the
// keys of the data bucket exactly those of the state its n names.
TEST_F(LiveMode, AnExportIsOneCommittedState) {
  std::string input;
  for (int i = 0; i < 5; ++i) {
    input += "export " + dir_.File("export" + std::to_string(i) + ".jsonl") + " --format jsonl\n";
  }
  ShellBesideTheWriter(input);
  for (int i = 0; i < 5; ++i) {
    std::ifstream in(dir_.File("export" + std::to_string(i) + ".jsonl"), std::ios::binary);
    int64_t dataKeys = 0, n = -1;
    for (std::string line; std::getline(in, line);) {
      if (line.find("\"path\":[\"data\"]") == std::string::npos) continue;
      ++dataKeys;
      if (line.find("\"key\":\"n\"") != std::string::npos) {
        const size_t at = line.find("\"value\":");
        ASSERT_NE(at, std::string::npos) << line;
        const size_t digits = line.find_first_of("0123456789", at + 8);
        n = std::stoll(line.substr(digits));
      }
    }
    ASSERT_GE(n, 1) << i;
    EXPECT_EQ(dataKeys, KeysOf(n)) << i;
  }
}

TEST_F(LiveMode, EveryAnswerIsOneCommittedState) {
  // Commits a few milliseconds apart: each read still meets commits landing
  // while it runs, but a busy machine cannot make every try of one overlap.
  StartWriter({"--pad", "30", "--pause", "4"});
  std::string input;
  for (int i = 0; i < 60; ++i) {
    input +=
        "cd data\ncount\nshow n\nlist-all\nstats-bucket\nfind --values --limit 0 "
        "v\ntree\nback\ncheck\n";
  }
  input += "stats-db\n";
  // show n, on standard error: the states read.
  const auto shownOf = [](const RunResult& run) {
    std::vector<int64_t> shown;
    for (const std::string& line : Lines(run.err)) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
        shown.push_back(std::stoll(line));
      }
    }
    return shown;
  };
  // A loaded machine can hold the writer back for a whole run of the
  // shell; the run is then tried again, a bounded number of times, until
  // commits landed while it read.
  RunResult r;
  std::vector<int64_t> shown;
  for (int attempt = 0; attempt < 10; ++attempt) {
    r = Shell(input);
    shown = shownOf(r);
    if (r.status != 0 || shown.size() != 60u || shown.back() > shown.front()) break;
  }
  RunResult w = WaitForWriter();
  ASSERT_EQ(w.status, 0) << w.err;
  std::printf("writer: %s", w.out.c_str());

  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("live mode: reading without the file lock"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;

  // States only move forward.
  ASSERT_EQ(shown.size(), 60u);
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i - 1], shown[i]);
  EXPECT_GT(shown.back(), shown.front()) << "the writer committed nothing while the shell read";

  int counts = 0, listings = 0, reports = 0, finds = 0, trees = 0, checks = 0;
  int64_t lastCount = 0;
  const std::vector<std::string> lines = Lines(r.out);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("Count: ", 0) == 0) {
      const int64_t c = std::stoll(line.substr(7));
      EXPECT_EQ(c % 2, 1) << "no state has " << c << " keys";  // k + 1 + k % 2
      EXPECT_GE(c, lastCount);
      lastCount = c;
      ++counts;
    } else if (line.rfind("Key ", 0) == 0) {
      // One listing: keys 1..k, n = k, sub exactly when k is odd.
      std::set<int64_t> keys;
      int64_t n = -1;
      bool sub = false;
      for (++i; i < lines.size() && lines[i].rfind("skipped:", 0) != 0; ++i) {
        const std::vector<std::string> cells = Words(lines[i]);
        ASSERT_GE(cells.size(), 2u) << lines[i];
        if (cells[0] == "n") {
          n = std::stoll(cells[2]);
        } else if (cells[0] == "sub") {
          sub = true;
        } else {
          keys.insert(std::stoll(cells[0]));
          EXPECT_EQ(cells[2].rfind("v" + cells[0] + ".", 0), 0u) << lines[i];
        }
      }
      ASSERT_GE(n, 1);
      EXPECT_EQ(int64_t(keys.size()), n);
      EXPECT_EQ(*keys.begin(), 1);
      EXPECT_EQ(*keys.rbegin(), n);
      EXPECT_EQ(sub, n % 2 == 1) << "n = " << n;
      ++listings;
    } else if (line.rfind("Property ", 0) == 0 && i + 13 < lines.size() &&
               lines[i + 1].rfind("BranchPageN", 0) == 0) {
      auto value = [&](size_t row) { return std::stoll(Words(lines[i + row])[1]); };
      const int64_t keyN = value(5), bucketN = value(11), inlineN = value(12);
      // KeyN: k + 1 for even k; k + 1 + 1 + 3 for odd k (sub and its keys).
      const bool odd = keyN % 2 == 0;
      const int64_t k = odd ? keyN - 5 : keyN - 1;
      EXPECT_EQ(bucketN, odd ? 2 : 1) << "KeyN " << keyN;
      EXPECT_EQ(inlineN, odd && k % 4 == 1 ? 1 : 0) << "KeyN " << keyN;
      EXPECT_EQ(KeysOf(k) + (odd ? 3 : 0), keyN);
      ++reports;
      i += 13;
    } else if (line.rfind("data  ", 0) == 0) {
      // One search: the values v1.. of keys 1..k, then "found: k".
      std::set<int64_t> keys;
      for (; i < lines.size() && lines[i].rfind("found: ", 0) != 0; ++i) {
        const std::vector<std::string> cells = Words(lines[i]);
        ASSERT_GE(cells.size(), 4u) << lines[i];
        keys.insert(std::stoll(cells[1]));
        EXPECT_EQ(cells[3].rfind("v" + cells[1] + ".", 0), 0u) << lines[i];
      }
      ASSERT_LT(i, lines.size());
      const int64_t found = std::stoll(lines[i].substr(7));
      EXPECT_EQ(int64_t(keys.size()), found);
      EXPECT_EQ(*keys.begin(), 1);
      EXPECT_EQ(*keys.rbegin(), found);
      ++finds;
    } else if (line.rfind("data (", 0) == 0) {
      // "data (K keys[, 1 bucket])", then "  sub (3 keys)" exactly when k is odd.
      const std::vector<std::string> words = Words(line);
      const int64_t keyN = std::stoll(words[1].substr(1));
      const bool sub = line.find(", 1 bucket)") != std::string::npos;
      const int64_t k = keyN - 1 - (sub ? 1 : 0);
      EXPECT_EQ(sub, k % 2 == 1) << line;
      EXPECT_EQ(sub, i + 1 < lines.size() && lines[i + 1] == "  sub (3 keys)") << line;
      ++trees;
    } else if (line == "ok") {
      ++checks;
    } else if (line.rfind("TxID ", 0) == 0) {
      EXPECT_GE(std::stoll(Words(line)[1]), 2);
    }
  }
  EXPECT_EQ(counts, 60);
  EXPECT_EQ(listings, 60);
  EXPECT_EQ(reports, 60);
  EXPECT_EQ(finds, 60);
  EXPECT_EQ(trees, 60);
  EXPECT_EQ(checks, 60);
  EXPECT_NE(r.out.find("TxID "), std::string::npos);
}

TEST_F(LiveMode, ALongListingThatCommitsOutrunEndsWithAnError) {
  // Big enough that reading it takes several commits' time in every build.
  StartWriter({"--big", "60000"});
  std::string input;
  for (int i = 0; i < 4; ++i) input += "cd big\nlist-all\nback\n";
  RunResult r = Shell(input);
  RunResult w = WaitForWriter();
  ASSERT_EQ(w.status, 0) << w.err;
  std::printf("writer: %s", w.out.c_str());
  EXPECT_EQ(r.status, 0);

  // Each listing is whole, or gave up after its tries: never a part.
  int whole = 0, gaveUp = 0;
  const std::vector<std::string> lines = Lines(r.out);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Key ", 0) != 0) continue;
    size_t rows = 0;
    for (++i; i < lines.size() && lines[i].rfind("skipped:", 0) != 0; ++i) ++rows;
    EXPECT_EQ(rows, 60000u);
    ++whole;
  }
  for (size_t at = 0; (at = r.err.find("Error: the database changed during every read (5 tries)",
                                       at)) != std::string::npos;
       ++at) {
    ++gaveUp;
  }
  std::printf("listings: %d whole, %d gave up\n", whole, gaveUp);
  EXPECT_EQ(whole + gaveUp, 4) << r.err;
  // A listing takes far longer than a commit: the tries run out.
  EXPECT_GE(gaveUp, 1);
}

TEST_F(LiveMode, EmptyFileIsRefusedAndNeverInitialised) {
  ASSERT_TRUE(std::ofstream(db_).good());
  RunResult r = Shell("ls\n");
  EXPECT_EQ(r.status, kStatusMinusOne);
  EXPECT_NE(r.err.find("opening db file: " + db_ +
                       "\nError: empty file: live mode never initialises a database\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(fs::file_size(db_), 0u);
}

}  // namespace
}  // namespace vorn::e2e
