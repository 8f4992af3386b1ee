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
//   sharing a walk enters each page of the file at most once ("page N:
//           reached more than once"), across every bucket it walks when its
//           buckets share one PageSet; the page slots it enters, overflow
//           included, are no more than the file holds ("page N: walk enters
//           more pages than the file holds"), and neither are the elements
//           of the inline pages it enters ("inline bucket: walk enters more
//           elements than the file holds"). So the work of a walk follows
//           the file's size, whatever pages a damaged file shares;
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

// What one walk has entered: the page ids (a set, kept as a few ids inline
// and then as bitmap chunks created on first use, so that its size follows
// the pages visited, not the size of the file), the page slots and the
// elements of inline pages.
class PageSet {
 public:
  // False when id was already in the set.
  bool insert(uint64_t id);
  // Empty again, counts at zero.
  void clear();

  uint64_t slots = 0;           // page slots entered, overflow included
  uint64_t inlineElements = 0;  // elements of the inline pages entered

 private:
  bool insertInChunk(uint64_t id);

  static constexpr size_t kFew = 8;
  static constexpr unsigned kChunkBits = 15;
  static constexpr size_t kChunkWords = (size_t{1} << kChunkBits) / 64;
  uint64_t few_[kFew] = {};
  size_t fewCount_ = 0;
  std::unordered_map<uint64_t, std::unique_ptr<uint64_t[]>> chunks_;
};

class TreeWalk {
 public:
  // A walk of its own: each Restart begins a fresh set of entered pages.
  TreeWalk() = default;
  // One of several walks that share `seen` (a bucket and its nested
  // buckets): each page of the file at most once across all of them.
  // Inline pages live in their parent's leaf and are not in the set.
  explicit TreeWalk(PageSet* seen) : shared_(seen) {}

  // Checks the page with that id, reached from the last page of the path
  // (or as the root of `bucket`'s tree on an empty path), and pushes it.
  bool Enter(const Bucket& bucket, uint64_t id);
  // The step of every walk below a branch: reads element `index` of the
  // branch page on top of the path (its key into *key, when given) and
  // enters the child it names. BadElement: the element lies outside its
  // page ("page N: element I out of bounds", recorded on the transaction);
  // Refused: Enter refused the child (its error recorded). Nothing is
  // pushed unless Entered.
  enum class Child { Entered, BadElement, Refused };
  Child EnterChild(const Bucket& bucket, uint32_t index, ByteView* key = nullptr);
  // An empty path (and, for a walk of its own, nothing entered yet): the
  // start of a new walk.
  void Restart();

  std::vector<PathStep> path;  // the root page first

 private:
  PageSet& entered();

  PageSet* shared_ = nullptr;
  // Made on first use: a walk among many sharing one set (a frame of a
  // deep walk) carries no set of its own.
  std::unique_ptr<PageSet> own_;
};

}  // namespace vorn::pagestore
