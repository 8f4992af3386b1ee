// Tx::CopyState: the committed state a transaction reads, as a file.
#include <algorithm>
#include <vector>

#include "pagestore/errors.h"
#include "pagestore/page.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

namespace {

// Bytes handed to the writer at a time: large enough that writing costs
// what copying the file costs, small enough to bound what is held.
constexpr uint64_t copyChunk = 1 << 20;

// Meta page `id` holding the state's meta record: a copy of the record in
// use, its checksum as stored (the page id is outside the checksum).
std::vector<uint8_t> metaPageOf(const Meta& meta, pgid id, uint64_t pageSize) {
  std::vector<uint8_t> page(pageSize, 0);
  store(page.data() + pageIdOffset, id);
  store(page.data() + pageFlagsOffset, metaPageFlag);
  meta.Write(page.data() + metaRecordOffset);
  return page;
}

}  // namespace

Status Tx::CopyState(const std::function<Status(ByteView)>& write) {
  if (db_ == nullptr) return ErrTxClosed();
  // Both meta slots hold the state's meta page: whichever slot the writer
  // overwrites meanwhile, the copy names one state, and a store opening it
  // finds that state in either slot.
  for (pgid id = 0; id < 2; ++id) {
    const std::vector<uint8_t> page = metaPageOf(meta_, id, pageSize_);
    if (Status s = write(ByteView(page.data(), page.size())); !s.ok()) return s;
  }
  // Every page below the high-water mark as the file holds it: the state's
  // pages, its free list, and the free pages (unreached by the state, so
  // whatever a writer puts there meanwhile does not matter).
  const uint64_t end = std::min<uint64_t>(meta_.pgid_ * pageSize_, fileLen_);
  for (uint64_t off = 2 * pageSize_; off < end; off += copyChunk) {
    const uint64_t n = std::min(copyChunk, end - off);
    if (Status s = write(ByteView(data_ + off, n)); !s.ok()) return s;
    // A file cut short under the copy gave zeros: the shrink is the error.
    if (!mappingIntact()) return err_;
  }
  // A high-water mark beyond the file's end is damage the copy keeps as it
  // is: a check of the copy names it.
  return Status::OK();
}

}  // namespace vorn::pagestore
