// A database file written from a bucket tree into a temporary directory, and
// the explorer state opened on it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codec/encode.h"
#include "console/output.h"
#include "explorer/state.h"
#include "shell/root.h"
#include "dbwriter/db_writer.h"
#include "tests/temp_dir.h"

namespace vorn::shell::testing {

// A string value as the controller stores it: the tag byte, then the text.
inline std::string Str(const std::string& s) { return codec::EncodeString(s); }

// Standard error with the date-and-time prefix of log lines removed.
inline std::string StripLogPrefixes(const std::string& err) {
  std::string out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.size() >= 20 && line[4] == '/' && line[7] == '/' && line[13] == ':' &&
        line[19] == ' ') {
      line.erase(0, 20);
    }
    out += line + "\n";
  }
  return out;
}

class TestDb {
 public:
  // A sound file: the integrity check must find nothing wrong with it.
  explicit TestDb(const dbwriter::BucketSpec& root,
                  explorer::OpenMode mode = explorer::OpenMode::Locked)
      : TestDb(dbwriter::Build(root), mode) {
    // Through a state of its own, so that the statistics of the state
    // under test count only what the test does.
    auto checker = explorer::State::NewState(path_);
    if (!checker.ok()) return;
    auto report = (*checker)->CheckFile(10);
    EXPECT_TRUE(report.ok()) << report.status().message();
    if (report.ok()) {
      EXPECT_EQ(report->problemCount, 0u)
          << (report->problems.empty() ? "" : report->problems[0].text());
    }
  }
  // A built image, possibly damaged on purpose.
  explicit TestDb(const dbwriter::Image& image,
                  explorer::OpenMode mode = explorer::OpenMode::Locked) {
    path_ = dir_.File("ctrl.db");
    EXPECT_TRUE(dbwriter::WriteFile(path_, image.bytes));
    auto state = OpenState(path_, mode);
    EXPECT_TRUE(state.ok()) << state.status().message();
    if (state.ok()) state_ = std::move(*state);
  }
  ~TestDb() { state_.reset(); }
  explorer::State& state() { return *state_; }
  const std::string& path() const { return path_; }

 private:
  tests::TempDir dir_{"vorn-shell"};
  std::string path_;
  std::unique_ptr<explorer::State> state_;
};

// Runs the lines on the state, one registry for them all; yields standard
// output and standard error (log prefixes removed), each in order.
inline std::pair<std::string, std::string> RunCaptured(TestDb& db,
                                                       const std::vector<std::string>& lines) {
  CommandRegistry registry = NewShellRegistry();
  console::Capture cap;
  for (const std::string& line : lines) ExecuteLine(db.state(), registry, line);
  return {cap.out(), StripLogPrefixes(cap.err())};
}

}  // namespace vorn::shell::testing
