// Check: an integrity check of the whole store file, in one read
// transaction, reading each page once.
//
// It looks at both meta pages (magic, version, checksum, page kind) and at
// which one is in use, then accounts for every page below the high-water
// mark of the meta in use: each must be exactly one of a meta page, a page
// of the free list, a page listed as free, or a page reached once from the
// root bucket (through branch pages and nested buckets). On the way it
// checks page kinds, key order within each page and across each bucket's
// tree, branch keys against the first key of their child, inline buckets,
// overflow runs and the free list (sorted, no duplicates, within bounds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "pagestore/page.h"

namespace vorn::pagestore {

class DB;
class Tx;
class PageMap;

struct CheckedMeta {
  Status status;  // validation and page kind; ok when sound
  txid txid_ = 0;
};

struct CheckProblem {
  // What is wrong; it names the page it is about (error.page()) where there
  // is one, and its text begins "page N: " then.
  Status error;
  std::vector<std::string> bucket;  // path of the bucket where met; empty at the root
  bool inBucket = false;            // met inside the bucket tree (bucket is meaningful)

  const std::string& text() const { return error.message(); }
  bool HasPage() const { return error.HasPage(); }
  uint64_t page() const { return error.page(); }
};

struct CheckReport {
  CheckedMeta meta[2];
  int inUse = 0;         // the meta page whose tree was checked
  std::string inUseWhy;  // why that one: "higher txid", "equal txids", "meta N is invalid"
  uint64_t highWater = 0;

  // Page slots below the high-water mark by what holds them (a page's
  // overflow slots count as overflow, not as its kind).
  uint64_t metaPages = 0, freelistPages = 0, branchPages = 0, leafPages = 0;
  uint64_t overflowPages = 0, freePages = 0;
  uint64_t keys = 0;  // every leaf element, inline buckets included
  uint64_t buckets = 0, inlineBuckets = 0;

  std::vector<CheckProblem> problems;  // the first ones, up to the bound given
  uint64_t problemCount = 0;           // all of them

  bool ok() const { return problemCount == 0; }
};

// Checks the file the store has open. Fails only when no transaction can
// begin; everything found in the file is a problem of the report.
Result<CheckReport> Check(DB& db, size_t maxProblems);

// The check's one pass over the state tx reads, into report; with map, the
// same pass also fills in a record per page (page_map.h).
void CheckState(Tx& tx, size_t maxProblems, CheckReport& report, PageMap* map);

}  // namespace vorn::pagestore
