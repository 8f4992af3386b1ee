#include "pagestore/page_map.h"

#include <algorithm>
#include <charconv>

#include "pagestore/db.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

PageMap PageMap::Build(Tx& tx, size_t maxProblems) {
  PageMap map;
  CheckState(tx, maxProblems, map.report_, &map);
  return map;
}

Result<PageMap> PageMap::Build(DB& db, size_t maxProblems) {
  PageMap map;
  Status s = db.View([&](Tx& tx) -> Status {
    map = Build(tx, maxProblems);  // a live store may read again on a newer state
    (void)tx.TakeErr();            // every damage is in the map's report
    return Status::OK();
  });
  if (!s.ok()) return s;
  return map;
}

std::vector<std::string> PageMap::BucketPath(uint32_t b) const {
  std::vector<std::string> path;
  for (; b < buckets_.size() && buckets_[b].parent != kNoBucketIndex; b = buckets_[b].parent) {
    path.push_back(buckets_[b].name);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::string PageMap::Place(uint64_t id) const {
  std::string out;
  PlaceInto(id, out);
  return out;
}

void PageMap::PlaceInto(uint64_t id, std::string& out) const {
  out.clear();
  // The elements followed, from the page up: a damaged file can share
  // pages between trees, so the walk up stops after as many steps as a tree
  // can be deep.
  uint16_t steps[256];
  size_t n = 0;
  for (uint64_t p = id; p < pages_.size() && pages_[p].parent != kNoPage && n < 256;
       p = pages_[p].parent) {
    steps[n++] = pages_[p].index;
  }
  if (n == 0) {
    out.push_back('/');
    return;
  }
  char digits[8];
  while (n > 0) {
    out += '/';
    const auto end = std::to_chars(digits, digits + sizeof digits, steps[--n]).ptr;
    out.append(digits, end);
  }
}

const std::string& PageMap::ProblemOf(uint64_t id) const {
  static const std::string kNone;
  if (id >= pages_.size() || pages_[id].problem == 0) return kNone;
  return problems_[pages_[id].problem - 1];
}

bool PageMap::Unusual(uint64_t id) const {
  if (id >= pages_.size()) return false;
  const PageRecord& r = pages_[id];
  return r.problem != 0 || r.shared || r.use == PageUse::Unreached;
}

uint32_t PageBytesUsed(const uint8_t* page, uint64_t extent) {
  if (extent < pageHeaderSize) return 0;
  const uint16_t flags = pageFlags(page);
  const uint64_t count = pageCount(page);
  uint64_t used = pageHeaderSize;
  if (flags == metaPageFlag) {
    used += metaRecordSize;
  } else if (flags == freelistPageFlag) {
    uint64_t n = count, off = freelistIdsOffset;
    if (n == freelistCountEscape && extent >= off + 8) {
      n = load<uint64_t>(page + off);
      off += 8;
    }
    used = off + std::min<uint64_t>(n, (extent - off) / 8) * 8;
  } else if (flags == branchPageFlag || flags == leafPageFlag) {
    for (uint32_t i = 0; i < count; ++i) {
      ByteView key, value;
      uint32_t f;
      uint64_t child;
      const bool leaf = flags == leafPageFlag;
      if (leaf ? !leafElementAt(page, extent, i, &f, &key, &value)
               : !branchElementAt(page, extent, i, &key, &child)) {
        break;
      }
      used += (leaf ? leafPageElementSize : branchPageElementSize) + key.size() + value.size();
    }
  }
  return static_cast<uint32_t>(std::min<uint64_t>(used, extent));
}

PageKind KindOfFlags(uint16_t flags) {
  switch (flags) {
    case metaPageFlag:
      return PageKind::Meta;
    case freelistPageFlag:
      return PageKind::Freelist;
    case branchPageFlag:
      return PageKind::Branch;
    case leafPageFlag:
      return PageKind::Leaf;
    default:
      return PageKind::Unknown;
  }
}

const char* KindName(PageKind kind) {
  static constexpr const char* kNames[] = {"meta", "freelist", "branch",
                                           "leaf", "overflow", "unknown"};
  return kNames[static_cast<int>(kind)];
}

const char* UseName(PageUse use) {
  static constexpr const char* kNames[] = {"meta", "freelist",    "free",
                                           "tree", "unreachable", "beyond"};
  return kNames[static_cast<int>(use)];
}

}  // namespace vorn::pagestore
