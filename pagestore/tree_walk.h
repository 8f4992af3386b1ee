// TreeWalk: the path of a walk down one bucket's B+tree, and the one place
// where a walk enters a page. The cursor, the bucket statistics and the
// integrity check all go through Enter, so a damaged tree is met with the
// same checks and the same texts whoever walks it.
//
// Before anything on a page is read, Enter checks, in this order:
//   depth   the path above holds fewer than maxTreeDepth pages
//           ("page N: tree deeper than 64 levels");
//   cycle   the id is not on the path above ("page N: cycle in the tree");
//   bounds  the page and its overflow lie within the file, or it is the
//           inline page of an inline bucket (Bucket::pageNode, Tx::page);
//   sharing a page reached through several parents must not multiply the
//           work: either the walk enters no more page slots than the file
//           holds ("page N: walk enters more pages than the file holds"),
//           or, for a walk given a PageSet, each page of the file at most
//           once ("page N: reached more than once");
//   kind    a branch or a leaf page ("invalid page type: ID: FLAGS", with
//           the id the page carries), a branch with at least one element
//           ("page N: branch page has no elements").
// A failed check records the error on the transaction and yields false;
// nothing is pushed.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pagestore/page.h"

namespace vorn::pagestore {

class Bucket;

// Far beyond any real tree: a sound tree of 2^48 bytes is a handful of
// levels high.
inline constexpr size_t maxTreeDepth = 64;

// One page on the path, and the element the walk stands at (the cursor) or
// takes next (a walk over every child).
struct PathStep {
  PageRef page;
  uint32_t index = 0;
  bool leaf() const { return (page.flags & leafPageFlag) != 0; }
};

// A set of page ids, kept as bitmap chunks created on first use so that its
// size follows the pages visited, not the size of the file.
class PageSet {
 public:
  // False when id was already in the set.
  bool insert(uint64_t id);

 private:
  static constexpr unsigned kChunkBits = 15;
  static constexpr size_t kChunkWords = (size_t{1} << kChunkBits) / 64;
  std::unordered_map<uint64_t, std::unique_ptr<uint64_t[]>> chunks_;
};

class TreeWalk {
 public:
  // Sharing bounded by page slots: a walk from the first key to the last
  // enters each page once, so no more slots than the file has. Counting
  // slots, not pages, also stops a large shared leaf from being read over
  // and over.
  TreeWalk() = default;
  // Sharing bounded by `seen`: each page of the file at most once, across
  // every walk given the same set (a walk over a bucket and its nested
  // buckets). Inline pages live in their parent's leaf and are not counted.
  explicit TreeWalk(PageSet* seen) : seen_(seen) {}

  // Checks the page with that id, reached from the last page of the path
  // (or as the root of `bucket`'s tree on an empty path), and pushes it.
  bool Enter(const Bucket& bucket, uint64_t id);
  // An empty path and a fresh slot count: the start of a new walk.
  void Restart();

  std::vector<PathStep> path;  // the root page first

 private:
  uint64_t slots_ = 0;
  PageSet* seen_ = nullptr;
};

}  // namespace vorn::pagestore
