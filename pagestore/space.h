// Space: where the bytes of the file go, in one committed state. One walk
// over every bucket's tree pages (overflow slots counted from the page
// headers, never read), the free list read once, and a small record per
// bucket; nothing is kept per page or per key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "pagestore/page.h"

namespace vorn::pagestore {

class Tx;

// One bucket's own pages (not those of the buckets nested in it), and its
// totals with every bucket below it.
struct SpaceBucket {
  std::string name;   // its key in the parent; empty for the root bucket
  size_t parent = 0;  // index of the parent's record; the root bucket's is its own, 0
  size_t level = 0;   // 0 for the root bucket
  bool isInline = false;

  uint64_t keys = 0;  // elements of its leaves, nested buckets' keys included as one each
  uint64_t branchPages = 0, leafPages = 0;
  uint64_t overflowPages = 0;  // the further slots its pages run into
  // Header, elements, keys and values on its pages; an inline bucket: its
  // value, header and page image, which lie on its parent's leaf.
  uint64_t usedBytes = 0;
  // Its page slots times the page size; an inline bucket: its value's length.
  uint64_t allocBytes = 0;
  uint32_t depth = 0;            // levels of its own tree (1: a root leaf, or inline)
  uint64_t overflowValues = 0;   // leaf elements whose key and value run past the first slot
  uint64_t nonSequential = 0;    // pages whose next sibling is not the page right after them
  uint64_t totalAllocBytes = 0;  // allocBytes of its own pages and of every paged bucket below
  uint64_t totalKeys = 0;        // keys here and in every bucket below
  uint64_t totalBuckets = 0;     // itself and every bucket below
};

// The free list of the state: its distinct page ids within the high-water
// mark, in runs of consecutive ids.
struct SpaceFreeList {
  uint64_t pages = 0;
  uint64_t runs = 0;
  uint64_t longestRun = 0;
  // Free pages that end at the high-water mark: what a writer could cut
  // off the file's end, beside the slots past the mark.
  uint64_t tailPages = 0;
};

// Damage met by the measure: what is wrong, the page it is about, and the
// bucket it lies in (none: the free list). The measure leaves the damaged
// page and everything below it out of its figures and goes on.
struct SpaceDamage {
  Status error;
  uint64_t page = 0;
  std::optional<size_t> bucket;  // its record in SpaceReport::buckets
};

struct SpaceReport {
  txid txid_ = 0;
  uint64_t fileBytes = 0;
  uint64_t pageSize = 0;
  uint64_t highWater = 0;  // pages the state uses: one past its highest page id

  // Page slots below the high-water mark by what holds them; together
  // they make highWater. A tree page's further slots count as overflow.
  uint64_t metaPages = 0, freelistPages = 0;
  uint64_t branchPages = 0, leafPages = 0, overflowPages = 0;
  uint64_t freePages = 0;         // listed on the free list
  uint64_t unreachablePages = 0;  // neither free nor reached from the root
  // Whole slots of the file past the high-water mark (room the writer has
  // grown into and not used yet).
  uint64_t pastHighWater = 0;

  // All tree pages together.
  uint64_t treeUsedBytes = 0, treeAllocBytes = 0;

  SpaceFreeList freeList;

  // Every bucket, each before those nested in it, nested ones in key order.
  std::vector<SpaceBucket> buckets;

  // The length of the file backup --compact writes of this state, counted
  // on the same walk; absent when a bucket's tree is damaged (the copy
  // would fail).
  std::optional<uint64_t> compactedBytes;

  // The first damage met (at most maxSpaceDamage), and how much in all.
  std::vector<SpaceDamage> damage;
  uint64_t damageCount = 0;
  bool freeListDamaged = false;  // its figures are then left at zero

  // The names from the root down to bucket i; empty for the root bucket.
  std::vector<std::string> PathOf(size_t i) const;
  // Whether bucket i is the bucket at index `top` or one below it.
  bool IsBelow(size_t i, size_t top) const;
};

inline constexpr size_t maxSpaceDamage = 100;

// Measures the state tx reads. Damage met in the trees or the free list is
// reported (SpaceReport::damage) and the walk goes on past it; only a
// high-water mark beyond the file, or a file that shrank under the walk,
// ends the measure with its error.
Result<SpaceReport> MeasureSpace(Tx& tx);

}  // namespace vorn::pagestore
