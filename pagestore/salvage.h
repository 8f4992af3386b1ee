// Salvage: everything readable in a damaged file, each key with where it
// was found, in one read transaction that never stops at damage.
//
// Sources (given in the order newest, orphan, previous, free):
//   newest    the state the transaction reads, walked past every damaged
//             page (each one named, as the integrity check names it) with
//             the siblings of its subtree;
//   previous  for each key range of the newest state that a damaged page
//             hides, the keys the other meta page's state holds in that
//             range, where it can be read, and no orphan placed there gave.
//             A key that the newest state's readable pages lack is never
//             taken from it: the last commit deleted it;
//   orphan    leaf pages that neither state reaches and that the free list
//             does not hold, whose header and elements parse: placed in the
//             bucket whose hidden range covers their keys when exactly one
//             does, else under "lost+found" / "page N". Nested buckets in
//             them are followed;
//   Opened without a state, the one tree page no other page names (when
//   there is one) is taken as the root bucket's: its keys are orphans at
//   the root;
//   free      (when asked) leaf pages that the free list holds or only the
//             previous state reaches: data of older states, under
//             "lost+found" / "free page N", only for keys no other source
//             gave.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

enum class SalvageSource : uint8_t { Newest, Previous, Orphan, Free };
inline constexpr int salvageSourceCount = 4;
const char* SalvageSourceName(SalvageSource s);

// One key as found. Valid only during the call that hands it over.
struct SalvagedKey {
  const std::vector<std::string>* path = nullptr;  // its bucket, from the root
  ByteView key;
  ByteView value;         // absent: a nested bucket (its keys follow with a longer path)
  uint64_t sequence = 0;  // a nested bucket's, as its header holds it
  SalvageSource source = SalvageSource::Newest;
  pgid page = 0;   // the leaf page its element was read from
  txid txid_ = 0;  // of the state it came from; 0 when not known
};

struct SalvageProblem {
  pgid page = 0;
  std::string reason;
};

struct SalvageReport {
  uint64_t keys[salvageSourceCount] = {};  // by SalvageSource, nested buckets included
  uint64_t buckets = 0;                    // buckets records were given for, the first included
  uint64_t pagesRead = 0;
  std::vector<SalvageProblem> unreadable;  // pages that could not be read, and why
  txid newestTxid = 0, previousTxid = 0;   // previousTxid 0: no usable other state
  uint64_t rootSequence = 0;               // of the bucket salvaged, when its header was read
};

struct SalvageOptions {
  std::vector<std::string> base;  // the bucket salvaged, from the root
  bool free = false;              // also leaf pages of older states
};

// Hands each key to `sink` (false from it stops the salvage). Fails only
// when the bucket `base` cannot be reached in the newest state.
Result<SalvageReport> Salvage(Tx& tx, const SalvageOptions& options,
                              const std::function<bool(const SalvagedKey&)>& sink);

}  // namespace vorn::pagestore
