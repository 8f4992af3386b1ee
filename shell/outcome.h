// What one command did, as its handler returns it: ok, an error, or ok with
// findings that the run's exit status reports (check's problems, diff's
// differences, damage met by a walk in some buckets). The prompt loop and
// the script runner decide statuses from outcomes alone.
#pragma once

#include <cstdint>
#include <utility>

#include "base/status.h"

namespace vorn::shell {

class Outcome {
 public:
  enum class Finding : uint8_t {
    kProblems = 1,     // check (or backup's check) found the file unsound
    kDifferences = 2,  // diff found differences: no failure, yet a status of its own
    kDamage = 4,       // a walk met damage in some buckets and went on past them
  };

  Outcome() = default;  // ok
  // NOLINTNEXTLINE: a handler returns its error (or ok) as it is.
  Outcome(Status error) : error_(std::move(error)) {}

  static Outcome Found(Finding finding) { return Outcome().With(finding); }
  // The user asked to end the run: the loop ends after this line.
  static Outcome Quit() {
    Outcome o;
    o.quit_ = true;
    return o;
  }

  // Adds a finding (kept beside an error too).
  Outcome& With(Finding finding) {
    findings_ |= static_cast<uint8_t>(finding);
    return *this;
  }

  // No error (findings may be there).
  bool ok() const { return error_.ok(); }
  const Status& error() const { return error_; }
  bool Has(Finding finding) const { return (findings_ & static_cast<uint8_t>(finding)) != 0; }
  bool quit() const { return quit_; }
  // What fails a script: an error, problems found, or damage met.
  bool Failed() const { return !ok() || Has(Finding::kProblems) || Has(Finding::kDamage); }

 private:
  Status error_;
  uint8_t findings_ = 0;
  bool quit_ = false;
};

// The outcomes of a run's commands gathered: whether one failed, whether
// differences were found, whether the user asked to quit.
struct RunTally {
  bool failed = false;
  bool differences = false;
  bool quit = false;

  void Add(const Outcome& o) {
    failed = failed || o.Failed();
    differences = differences || o.Has(Outcome::Finding::kDifferences);
    quit = quit || o.quit();
  }
  void Add(const RunTally& t) {
    failed = failed || t.failed;
    differences = differences || t.differences;
    quit = quit || t.quit;
  }
};

}  // namespace vorn::shell
