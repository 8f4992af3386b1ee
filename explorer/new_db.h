// A new database file made from records (salvaged keys, loaded records):
// sorted into the store's order, laid out by the tree writer under a
// temporary name beside the target, checked as `check` checks a file, and
// given the target's name only when sound.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "pagestore/check.h"
#include "pagestore/db.h"
#include "pagestore/page.h"

namespace vorn::explorer {

// One key of the new file: a plain value, or a nested bucket (which may
// also come to exist only through the paths of keys inside it).
struct NewKey {
  std::vector<std::string> path;  // its bucket, from the root
  std::string key;
  std::string value;
  bool bucket = false;
  uint64_t sequence = 0;  // a bucket's
  int rank = 0;           // of two records of one key, the lower rank is kept
  std::string origin;     // where the record came from ("line 12"), for errors
};

struct NewDbOptions {
  uint32_t pageSize = 4096;
  uint64_t rootSequence = 0;
  pagestore::txid txid = 1;
  bool replace = false;
  size_t maxProblems = 100;
  // Keys are first taken as they come, written while they come in the
  // store's order; only once one does not are they all gathered and sorted.
  bool stream = false;
  // A key given twice, or inside a plain value, is an error naming its
  // origin; otherwise the record of lower rank is kept and the other left
  // out.
  bool strict = false;
};

struct NewDbResult {
  uint64_t bytes = 0;
  uint64_t keys = 0, buckets = 0;  // written (buckets: nested ones)
  uint64_t dropped = 0;            // records left out: a key given again, or under a value
  bool sorted = false;             // the keys did not come in order and were sorted
  pagestore::CheckReport check;
};

// Hands every key to emit, stopping at emit's first error (which it yields).
// It may be called twice (see NewDbOptions::stream).
using NewKeyProducer = std::function<Status(const std::function<Status(NewKey&&)>& emit)>;

// Writes the keys produce gives to a new file at target. source, when
// given, is the open database, which is never the target. Nothing is left
// under either name on failure; a file whose check finds a problem is not
// published.
Result<NewDbResult> WriteNewDb(const pagestore::DB* source, const std::string& target,
                               const NewKeyProducer& produce, const NewDbOptions& options);

}  // namespace vorn::explorer
