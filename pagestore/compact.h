// A committed state laid out afresh: every bucket's tree packed into
// consecutive pages, with no free pages, as a file the store opens.
#pragma once

#include <cstdint>
#include <functional>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

// Writes a file holding exactly the keys, values, nested buckets and
// sequences of the state tx reads, through writeAt(bytes, file offset):
// meta pages 0 and 1 (both naming that state's txid), an empty free list
// on page 2, then each bucket's pages from page 3 on, children before the
// page that names them. Every nested bucket gets pages of its own (none is
// stored inline). Keys and values are written from the mapping where they
// lie, so memory follows the nesting depth and page size, not the data.
// Damage met in the state ends the write with its error.
Status WriteCompacted(Tx& tx,
                      const std::function<Status(ByteView bytes, uint64_t offset)>& writeAt);

}  // namespace vorn::pagestore
