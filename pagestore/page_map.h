// PageMap: one small record per page slot of the file, from page 0 to the
// end of the file, built in one pass over the state a transaction reads:
// the kind its header says, how that state uses it (a meta page, the free
// list, listed free, reached from the root bucket, or nothing), the bucket
// that owns it, its level and place in that bucket's tree, its items,
// overflow and bytes used, and the first problem the integrity check names
// against it.
//
// The pass is the integrity check's own (check.h): the same tree walk and
// the same page rules, so a page has a problem here exactly when check
// names it. Memory: one PageRecord per slot and one entry per bucket,
// nothing per key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "pagestore/check.h"
#include "pagestore/page.h"

namespace vorn::pagestore {

class DB;
class Tx;

// What a page's header says it is; a continuation slot of another page's
// overflow has no header of its own.
enum class PageKind : uint8_t { Meta, Freelist, Branch, Leaf, Continuation, Unknown };

// How the state read uses a page slot.
enum class PageUse : uint8_t {
  Meta,       // pages 0 and 1
  Freelist,   // the free list's own page
  Free,       // listed in the free list
  Tree,       // reached from the root bucket
  Unreached,  // below the high-water mark, yet neither free nor reached
  Beyond,     // at or past the high-water mark: not part of this state
};

inline constexpr uint64_t kNoPage = ~uint64_t{0};
inline constexpr uint32_t kNoBucketIndex = ~uint32_t{0};

struct PageRecord {
  // Tree page: the branch page above it (kNoPage at a bucket's root).
  // Continuation: the page whose overflow it is.
  uint64_t parent = kNoPage;
  uint32_t bucket = kNoBucketIndex;  // tree page: its bucket in PageMap::buckets()
  uint32_t problem = 0;              // 1 + index in PageMap::problems(); 0: none
  uint32_t overflow = 0;             // as the header says
  uint32_t bytesUsed = 0;            // header, elements and their data
  uint16_t flags = 0;                // header flags, as stored
  uint16_t count = 0;                // header count, as stored
  uint16_t index = 0;                // tree page: its element in the parent
  uint8_t level = 0;                 // tree page: 0 for a leaf, a branch one above its children
  PageKind kind = PageKind::Unknown;
  PageUse use = PageUse::Unreached;
  bool shared = false;  // claimed more than once (reached twice, free and in use, ...)
};

struct PageMapBucket {
  uint32_t parent = kNoBucketIndex;  // kNoBucketIndex for the root bucket
  std::string name;
  bool isInline = false;
};

class PageMap {
 public:
  // Builds the map of the state tx reads. maxProblems bounds the problems
  // kept in report() as Check does; every page's own first problem is kept
  // whatever the bound.
  static PageMap Build(Tx& tx, size_t maxProblems);
  // The same in one read transaction of db (its chosen state).
  static Result<PageMap> Build(DB& db, size_t maxProblems);

  const std::vector<PageRecord>& pages() const { return pages_; }
  const std::vector<PageMapBucket>& buckets() const { return buckets_; }
  const std::vector<std::string>& problems() const { return problems_; }
  const CheckReport& report() const { return report_; }
  uint64_t pageSize() const { return pageSize_; }
  txid stateTxid() const { return txid_; }

  // The path from the root bucket to bucket b (empty for the root bucket).
  std::vector<std::string> BucketPath(uint32_t b) const;
  // A tree page's place in its bucket's tree: the element followed at each
  // branch from the root, "/" for the root page itself, like "/0/3".
  std::string Place(uint64_t id) const;
  // The same written into out (its room reused), for listings of many pages.
  void PlaceInto(uint64_t id, std::string& out) const;
  // The text of page id's first problem, or empty.
  const std::string& ProblemOf(uint64_t id) const;
  // A use other than what a sound file shows: unreached, shared, or a
  // problem named against it.
  bool Unusual(uint64_t id) const;

  // Filled by the pass (check.cc).
  std::vector<PageRecord> pages_;
  std::vector<PageMapBucket> buckets_;
  std::vector<std::string> problems_;
  CheckReport report_;
  uint64_t pageSize_ = 0;
  txid txid_ = 0;
};

// Bytes a page uses of its extent: the header, then for a branch or leaf
// its elements and their keys and values, for a free list its ids, for a
// meta page its record. Elements past the extent count no further.
uint32_t PageBytesUsed(const uint8_t* page, uint64_t extent);

// The kind a header's flags name.
PageKind KindOfFlags(uint16_t flags);
const char* KindName(PageKind kind);
const char* UseName(PageUse use);

}  // namespace vorn::pagestore
