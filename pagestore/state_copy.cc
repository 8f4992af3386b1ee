// Tx::CopyState: the committed state a transaction reads, as a file; and
// Tx::CopyOut, bytes of it read through the file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pagestore/db_impl.h"
#include "pagestore/errors.h"
#include "pagestore/page.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {

namespace {

// Bytes handed to the writer at a time: large enough that writing costs
// what copying the file costs, small enough to bound what is held.
constexpr uint64_t copyChunk = 1 << 20;

}  // namespace

Status Tx::CopyState(const std::function<Status(ByteView)>& write) {
  if (db_ == nullptr) return ErrTxClosed();
  // Both meta slots hold the state's meta page: whichever slot the writer
  // overwrites meanwhile, the copy names one state, and a store opening it
  // finds that state in either slot.
  // The record is a copy of the one in use, its checksum as stored (the
  // page id lies outside the checksum).
  for (pgid id = 0; id < 2; ++id) {
    std::vector<uint8_t> page(pageSize_, 0);
    putMetaPage(page.data(), id, meta_, /*freshChecksum=*/false);
    if (Status s = write(ByteView(page.data(), page.size())); !s.ok()) return s;
  }
  // Every page below the high-water mark as the file holds it: the state's
  // pages, its free list, and the free pages (unreached by the state, so
  // whatever a writer puts there meanwhile does not matter). Read through
  // the file rather than the mapping: the same bytes, without a fault for
  // every page the copy touches.
  const uint64_t end = std::min<uint64_t>(meta_.pgid_ * pageSize_, fileLen_);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(copyChunk, std::max<uint64_t>(end, 1))));
  for (uint64_t off = 2 * pageSize_; off < end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - off));
    auto got = db_->impl_->file->ReadAt(buffer.data(), want, static_cast<int64_t>(off));
    if (!got.ok()) return got.status();
    // A file cut short under the copy: the shrink is the error.
    if (*got == 0) return shrunkError(db_->impl_->file->Size());
    if (Status s = write(ByteView(buffer.data(), *got)); !s.ok()) return s;
    off += *got;
  }
  // A high-water mark beyond the file's end is damage the copy keeps as it
  // is: a check of the copy names it.
  return Status::OK();
}

Status Tx::CopyOut(ByteView bytes, size_t at, uint8_t* out, size_t n) {
  if (db_ == nullptr) return ErrTxClosed();
  const uint8_t* from = bytes.data() + at;
  const bool inFile = from >= data_ && uint64_t(from - data_) + n <= fileLen_;
  if (!inFile) {
    if (n > 0) std::memcpy(out, from, n);
    return Status::OK();
  }
  for (size_t done = 0; done < n;) {
    const auto off = static_cast<int64_t>(uint64_t(from - data_) + done);
    auto got = db_->impl_->file->ReadAt(out + done, n - done, off);
    if (!got.ok()) return got.status();
    if (*got == 0) return shrunkError(db_->impl_->file->Size());
    done += *got;
  }
  return Status::OK();
}

}  // namespace vorn::pagestore
