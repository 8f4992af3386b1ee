// Read transactions: beginning (in db.cc), ending, the checked page accessor.
#include "pagestore/tx.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "base/fatal.h"
#include "pagestore/db_impl.h"
#include "pagestore/errors.h"

namespace vorn::pagestore {

void Tx::init(DB* db, const Meta& meta, std::shared_lock<std::shared_mutex> mapping,
              uint64_t length, uint64_t faults) {
  db_ = db;
  mapping_ = std::move(mapping);
  meta_ = meta;
  const DB::Impl& d = *db->impl_;
  data_ = d.mapping.data;
  fileLen_ = length;
  faults_ = faults;
  shrunk_ = false;
  pageSize_ = static_cast<uint64_t>(d.pageSize);
  npages_ = fileLen_ / pageSize_;
  previous_ = d.choice == StateChoice::Previous;
  root_ = pagestore::Bucket(this, meta.root, meta.sequence, nullptr, 0);
}

Tx::~Tx() { rollback(); }

// Lock order on the way out: the shared mapping hold goes first, then the
// transaction list under metalock, then the counters under statlock; no two
// are held together.
void Tx::close() {
  if (db_ == nullptr) return;
  DB::Impl& d = *db_->impl_;
  mapping_.unlock();

  int64_t n;
  {
    std::lock_guard meta(d.metalock);
    for (size_t i = 0; i < d.txs.size(); ++i) {
      if (d.txs[i] == this) {
        d.txs[i] = d.txs.back();
        d.txs.back() = nullptr;
        d.txs.pop_back();
        break;
      }
    }
    n = static_cast<int64_t>(d.txs.size());
  }
  {
    std::unique_lock stat(d.statlock);
    d.stats.OpenTxN = n;
    d.stats.TxStats.add(stats_);
  }

  db_ = nullptr;
  meta_ = Meta{};
  root_ = pagestore::Bucket(this, 0, 0, nullptr, 0);
  data_ = nullptr;
}

void Tx::rollback() {
  if (db_ != nullptr) close();
}

Status Tx::Rollback() {
  if (managed_) AssertionFailed("managed tx rollback not allowed");
  if (db_ == nullptr) return ErrTxClosed();
  close();
  return Status::OK();
}

pagestore::Cursor Tx::Cursor() { return root_.Cursor(); }

std::optional<pagestore::Bucket> Tx::Bucket(ByteView name) { return root_.NestedBucket(name); }

pagestore::Bucket& Tx::Root() { return root_; }

ByteView Tx::PageImage(pgid id) {
  PageRef p;
  if (!page(id, &p)) return ByteView();
  return ByteView(p.data, p.extent);
}

pagestore::Bucket Tx::BucketFromHeader(uint64_t root, uint64_t sequence, ByteView inlinePage) {
  if (root != 0 || inlinePage.absent()) return pagestore::Bucket(this, root, sequence, nullptr, 0);
  return pagestore::Bucket(this, 0, sequence, inlinePage.data(), inlinePage.size());
}

const Status& Tx::err() const { return err_; }

Status Tx::TakeErr() {
  // Damage met since the file shrank may be zeros read in place of pages:
  // the shrink is the error then, and it stays.
  if (!mappingIntact()) return err_;
  return std::exchange(err_, Status::OK());
}

const TxStats& Tx::stats() const { return stats_; }

bool Tx::open() const { return db_ != nullptr; }

bool Tx::stateless() const { return db_ != nullptr && db_->stateless(); }

txid Tx::ID() const { return meta_.txid_; }

bool Tx::ReadsNewestState() {
  if (db_ == nullptr || !db_->impl_->live) return true;
  if (!mappingIntact()) return false;
  // Every read made so far comes before this look at the meta pages.
  std::atomic_thread_fence(std::memory_order_acquire);
  auto newest = db_->impl_->chosen();
  return newest.ok() && newest->txid_ == meta_.txid_;
}

bool Tx::fail(Status s) {
  if (err_.ok()) err_ = std::move(s);
  return false;
}

bool Tx::mappingIntact() {
  if (shrunk_) return false;
  if (db_ == nullptr || MappingFaults(db_->impl_->mapping) == faults_) return true;
  shrunk_ = true;
  err_ = shrunkError(db_->impl_->file->Size());
  return false;
}

bool Tx::noteShorterFile() {
  if (shrunk_) return true;
  if (db_ == nullptr) return false;
  const Result<int64_t> size = db_->impl_->file->Size();
  if (size.ok() && static_cast<uint64_t>(*size) >= fileLen_) return false;
  shrunk_ = true;
  err_ = shrunkError(size);
  return true;
}

bool Tx::page(pgid id, PageRef* out) {
  using ull = unsigned long long;
  // Checked at every page, so a long walk stops soon after the file shrank
  // under it instead of walking on through zeros.
  if (!mappingIntact()) return false;
  // Only whole pages within the file's real length are ever touched: the
  // mapping may reach past the end, where a read would fault.
  if (id >= npages_) {
    if (fileLen_ < db_->impl_->openLen) {
      return fail(Status::Named(
          kFileShrank,
          pageIoErrorf(id, "beyond the end of the file, which shrank to %llu bytes while open",
                       ull(fileLen_))));
    }
    return fail(pageCorruptionf(id, "beyond the end of the file (%llu pages)", ull(npages_)));
  }
  uint64_t off = id * pageSize_;
  if (off >= maxMapSize) return fail(pageCorruptionf(id, "beyond the largest mapping"));
  const uint8_t* p = data_ + off;
  uint32_t overflow = pageOverflow(p);
  if (overflow >= npages_ - id) {
    return fail(
        pageCorruptionf(id, "overflow of %u pages runs past the end of the file", overflow));
  }
  *out = PageRef{p, (uint64_t{overflow} + 1) * pageSize_, id, pageFlags(p), pageCount(p), overflow};
  return true;
}

void Tx::prefetch(pgid first, uint64_t count) {
  if (db_ == nullptr || shrunk_ || first >= npages_) return;
  count = std::min(count, npages_ - first);
  PrefetchMapped(db_->impl_->mapping, first * pageSize_, count * pageSize_);
}

}  // namespace vorn::pagestore
