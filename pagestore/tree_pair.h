// Comparing two buckets' B+trees key by key.
//
// TreeItems reads one bucket's tree as a run of items in key order, each
// either a whole subtree (a child page, with its branch element's key: no
// key of the subtree is below it) or a leaf element. TreePair merges two
// such runs and hands out only the keys whose elements differ. Where both
// trees live in the same file and are read while both states are intact,
// a page id names the same bytes on both sides, so a subtree reached by
// the same page id on both sides is passed over unread: the work follows
// the change, not the bucket's size. Trees of two different files share
// nothing and are read in full, each page once.
//
// Every page is entered through TreeWalk::Enter, with the checks every walk
// makes; damage is recorded on the side's transaction and ends the run
// (Next yields false). Pages entered can be shown to a watcher, which may
// stop the run (a state whose pages were reused, see explorer/watch.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/byte_view.h"
#include "pagestore/bucket.h"
#include "pagestore/tree_walk.h"

namespace vorn::pagestore {

// A leaf element as found, with the id of the page that holds it.
struct TreeElement {
  uint32_t flags = 0;
  ByteView key;
  ByteView value;  // a nested bucket's header when the bucket flag is set
  uint64_t page = 0;
  bool bucket() const;
};

class TreeItems {
 public:
  // Told about each page of the file entered (not inline pages, whose bytes
  // lie in their parent's page); false stops the run.
  using PageWatcher = std::function<bool(const PageRef&)>;

  // None: an empty run (a bucket that one side lacks).
  TreeItems(const std::optional<Bucket>& bucket, PageSet* seen, PageWatcher watcher = nullptr);

  enum class Kind { End, Subtree, Element };
  Kind kind() const;
  // The head's key: an element's key, or a subtree's lower bound (absent
  // for the whole tree, below every key).
  ByteView key() const;
  // The head subtree's page id; 0 for the inline page of an inline bucket.
  uint64_t page() const;
  // The head element (kind Element).
  TreeElement element() const;

  // Head subtree: enters its page; the head becomes its first item. False
  // on damage, or when the watcher stopped the run.
  bool Expand();
  // Passes the head: the item after it becomes the head. False on damage.
  bool Skip();
  // The nested bucket whose header is the head element's value; none on
  // damage (recorded on the transaction).
  std::optional<Bucket> NestedAtHead() const;
  // The nested bucket whose header is the value of e, an element this run
  // handed out (it stays in the mapping while the transaction lasts).
  std::optional<Bucket> NestedOf(const TreeElement& e) const;
  // The transaction read (null for an empty run).
  Tx* tx() const;

 private:
  bool Settle();  // passes empty pages and exhausted levels

  std::optional<Bucket> bucket_;
  TreeWalk walk_;
  PageWatcher watcher_;
  bool atRoot_ = true;  // nothing entered yet: the head is the whole tree
  bool ended_ = false;
};

// The keys whose elements differ between two runs, in key order.
class TreePair {
 public:
  // Whether the page with that id, reached from both sides, may be passed
  // over as shared; false: it is read on both sides like any other.
  using SharedCheck = std::function<bool(uint64_t id)>;

  // samePages: both runs read one file, so equal page ids (and equal
  // headers of nested buckets with pages of their own) mean equal contents
  // as long as both states are intact; shared, when given, confirms each
  // such page before it is passed over.
  TreePair(TreeItems& older, TreeItems& newer, bool samePages, SharedCheck shared = nullptr)
      : older_(older), newer_(newer), samePages_(samePages), shared_(std::move(shared)) {}

  // A key present on one side only, or on both with elements that differ.
  struct Difference {
    ByteView key;
    std::optional<TreeElement> older, newer;
  };
  // The next difference; none at the end. False on damage or a stop.
  bool Next(std::optional<Difference>* out);

 private:
  bool Step(std::optional<Difference>* out, bool* found);
  bool Same(const TreeElement& a, const TreeElement& b) const;
  bool Shared(uint64_t id) const;

  TreeItems& older_;
  TreeItems& newer_;
  bool samePages_;
  SharedCheck shared_;
};

}  // namespace vorn::pagestore
