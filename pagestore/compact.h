// A committed state laid out afresh through the tree writer: every bucket's
// tree packed into consecutive pages, small buckets inline, no free pages,
// as a file the store opens.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "pagestore/tree_writer.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

// Writes a file holding exactly the keys, values, nested buckets and
// sequences of the state tx reads, through writeAt(bytes, file offset), in
// the tree writer's layout (both meta pages naming that state's txid).
// Keys and values are read from the mapping; memory follows the nesting
// depth and page size, not the data. Damage met in the state ends the write
// with its error.
Status WriteCompacted(Tx& tx, const WriteAtFn& writeAt);

// The exact length in bytes of the file WriteCompacted would write for the
// state tx reads, found without writing anything (one walk of the tree
// pages, the tree writer counting from element sizes); damage met in the
// trees is its error.
Result<uint64_t> CompactedSize(Tx& tx);

// Hands every bucket and key of the state tx reads to w in order, ending
// with w.Finish (the state's root sequence and txid).
Status FeedState(Tx& tx, TreeWriter& w);

}  // namespace vorn::pagestore
