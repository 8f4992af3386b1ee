// Watching a live store's commits below the current bucket: each newer
// committed state compared with the last one compared (the base).
//
// A live writer puts a commit into pages that the newest state cannot
// reach, and reuses the pages of a state once two newer ones are out. So
// when a commit is seen, the base's pages may already be written over by
// the commit after it, with no mark in the file to say so. The watcher
// therefore keeps a hash of every page below the current bucket in the
// base (and the base's bucket header itself): a page of the base read in a
// comparison must hash as it did when it was recorded, both when it is
// entered and once the comparison is done. A subtree both states reach by
// the same page id is passed over when the newest state is one commit on
// and that page still hashes as recorded (no page the base reached is
// reused by the next commit). Across several commits a page can be freed
// and written again with the same bytes while a page below it was
// rewritten, so the page proves nothing about its subtree: it is passed
// over only when every page below it still hashes as recorded. When a
// page of the base no longer holds its bytes, the step is lost: nothing of
// it is shown, and the newest state becomes the base.
//
// Memory: one hash per page below the current bucket. Time: a step of one
// commit reads the pages the commit changed below the current bucket, both
// sides; a step of several commits hashes every page below it once, as
// the start (and a step after a loss) does.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/status.h"
#include "explorer/diff.h"
#include "pagestore/db.h"

namespace vorn::explorer {

class State;

struct WatchStep {
  enum class Outcome {
    Compared,  // rows for the states from+1 .. to, compared as one
    Lost,      // from's pages were reused: from+1 .. to not shown
  };
  Outcome outcome = Outcome::Compared;
  pagestore::txid from = 0;  // the base compared against
  pagestore::txid to = 0;    // the state compared, the new base
};

class Watcher {
 public:
  explicit Watcher(State& state) : state_(state) {}

  // Takes the newest state as the base.
  Status Start();
  pagestore::txid base() const { return base_; }
  // Whether a state newer than the base is committed.
  Result<bool> NewCommit() const;
  // Compares the base with the newest state, handing the differences to
  // sink (which holds them until the step is known good: on a lost step
  // or a new read it is told Restart), and makes the newest the base.
  Result<WatchStep> Step(DiffSink& sink);

  // Pages recorded for the base (for tests and figures).
  size_t pagesRecorded() const { return pages_.size(); }

 private:
  // The current bucket's header as a base keeps it: none when the path
  // led nowhere; an inline bucket's page image copied out.
  struct Header {
    bool present = false;
    uint64_t root = 0, sequence = 0;
    std::string inlinePage;
  };
  static uint64_t Hash(ByteView page);
  static Header HeaderOf(const std::optional<pagestore::Bucket>& bucket);

  State& state_;
  pagestore::txid base_ = 0;
  Header header_;
  bool needsBase_ = false;                        // no base read since a lost step
  std::unordered_map<uint64_t, uint64_t> pages_;  // page id -> hash of its bytes
};

}  // namespace vorn::explorer
