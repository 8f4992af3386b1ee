// What the state keeps of the listings it read: the listings, name lists and key counts of each
// bucket path, the lists held while a line is typed, the lists last handed out, and the names being
// gathered for the first completion of a large bucket.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "explorer/entry_list.h"
#include "pagestore/page.h"

namespace vorn::explorer {

struct ListingCaches {
  using Listing = std::shared_ptr<const EntryList>;
  using CacheKey = std::pair<pagestore::txid, std::vector<std::string>>;
  using ListingCache = std::map<CacheKey, Listing>;
  using HeldListings = std::map<std::vector<std::string>, Listing>;

  // Keyed by the state read and the path's elements (so names holding "."
  // never collide). Only the answers of the two states the meta pages name
  // are kept.
  ListingCache entries;
  ListingCache names;
  std::map<CacheKey, int64_t> counts;
  bool hold = false;
  // The names being gathered by ListKeyNamesUntil: for this path, in this
  // state, up to and including lastKey.
  struct Gathering {
    std::vector<std::string> path;
    pagestore::txid txid = 0;
    std::shared_ptr<EntryList> names;
    std::string lastKey;
  };
  Gathering gathering;
  HeldListings heldEntries;
  HeldListings heldNames;
  // The lists last handed out, alive until the next call hands out another.
  Listing shownEntries;
  Listing shownNames;
};

}  // namespace vorn::explorer
