// Opening, mapping and closing the store file; the current meta page.
#include "pagestore/db.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <vector>

#include "pagestore/db_impl.h"
#include "pagestore/errors.h"
#include "pagestore/meta_slots.h"
#include "pagestore/page.h"
#include "pagestore/tx.h"

namespace vorn::pagestore {
namespace {

constexpr std::chrono::milliseconds flockRetryTimeout{50};
constexpr size_t probeSize = openProbeSize;

Status invalidPageSize(uint64_t ps) {
  return corruptionf("invalid page size: %llu", static_cast<unsigned long long>(ps));
}

// The page size of a file whose meta pages do not validate: a meta page's
// own field when it is plausible, else the size at which the most page
// headers among the first MiB carry their own page's id and a known kind.
int FoundPageSize(File& file, const uint8_t* probe, int fallback) {
  const uint32_t own = load<uint32_t>(metaRecord(probe) + metaPageSizeOffset);
  if (plausiblePageSize(own)) return static_cast<int>(own);
  // Meta page 1 where the probe holds it: its field names its own offset.
  for (uint32_t ps = minPageSize; ps + metaRecordOffset + metaRecordSize <= probeSize; ps *= 2) {
    if (load<uint32_t>(metaRecord(probe + ps) + metaPageSizeOffset) == ps)
      return static_cast<int>(ps);
  }
  std::vector<uint8_t> head(size_t{1} << 20);
  auto n = file.ReadAt(head.data(), head.size(), 0);
  const size_t got = n.ok() ? *n : 0;
  int best = fallback;
  size_t bestCount = 0;
  for (uint32_t ps = minPageSize; ps <= (1u << 16); ps *= 2) {
    size_t count = 0;
    for (uint64_t id = 2; (id + 1) * ps <= got; ++id) {
      const uint8_t* p = head.data() + id * ps;
      const uint16_t kind = pageFlags(p);
      if (pageId(p) == id &&
          (kind == leafPageFlag || kind == branchPageFlag || kind == freelistPageFlag))
        ++count;
    }
    // Larger sizes see fewer pages: a size wins only with more of them.
    if (count > bestCount) {
      best = static_cast<int>(ps);
      bestCount = count;
    }
  }
  return best;
}

}  // namespace

DB::DB() : impl_(std::make_unique<Impl>()) {}

// Closing releases the mapping, lock and handle; a failure to release has no
// one left to report to.
DB::~DB() { (void)Close(); }

Result<std::unique_ptr<DB>> DB::Open(const std::string& path, const Options& options) {
  std::unique_ptr<DB> db(new DB());
  Impl& d = *db->impl_;
  d.opened = true;
  d.openFile = options.OpenFile ? options.OpenFile : OpenFile;

  // Every failure tears the half-built store down: no mapping, lock or
  // handle survives a failed open.
  auto fail = [&d](Status s) -> Result<std::unique_ptr<DB>> {
    (void)d.close();  // the open error is the one to report
    return s;
  };

  auto file = d.openFile(path, /*read_only=*/true);
  if (!file.ok()) return fail(file.status());
  if (*file == nullptr) return fail(Status::IOError("open " + path + ": no file handle"));
  d.file = std::move(*file);
  d.path = path;

  // A live store reads beside a writer that holds the lock exclusively.
  d.live = options.Live;
  if (!d.live) {
    if (Status s = d.flock(options); !s.ok()) return fail(s);
  }

  d.pageSize = options.PageSize != 0 ? options.PageSize : OsPageSize();
  if (!plausiblePageSize(static_cast<uint64_t>(d.pageSize))) {
    return fail(Status::InvalidArgument(invalidPageSize(d.pageSize).message()));
  }

  auto size = d.file->Size();
  if (!size.ok()) return fail(size.status());
  if (*size == 0 && d.live) return fail(ErrLiveEmptyFile());
  if (*size == 0 && options.InitialiseEmptyFile) {
    if (Status s = d.init(); !s.ok()) return fail(s);
  } else {
    uint8_t buf[probeSize];
    auto n = d.file->ReadAt(buf, sizeof buf, 0);
    if (!n.ok() || *n < sizeof buf) return fail(ErrInvalid());
    // A sound meta page 0 says the page size; otherwise meta page 1 is
    // looked for at the default page size.
    const uint8_t* m0 = metaRecord(buf);
    if (options.WithoutState) {
      d.stateless = true;
      d.pageSize = FoundPageSize(*d.file, buf, d.pageSize);
    } else if (validateMeta(m0).ok()) {
      uint32_t ps = load<uint32_t>(m0 + metaPageSizeOffset);
      if (!plausiblePageSize(ps)) return fail(invalidPageSize(ps));
      d.pageSize = static_cast<int>(ps);
    }
  }

  if (Status s = d.mmap(options.InitialMmapSize); !s.ok()) return fail(s);
  return db;
}

Status DB::Close() {
  std::lock_guard meta(impl_->metalock);
  std::unique_lock mmap(impl_->mmaplock);  // waits for every open read transaction
  return impl_->close();
}

Result<std::unique_ptr<Tx>> DB::Begin() {
  Impl& d = *impl_;
  std::unique_lock meta(d.metalock);
  for (int tries = 1;; ++tries) {
    // A mapping that caught a fault has zeros where the file had pages: map
    // the file afresh before reading on. Only with no transaction open,
    // since each one reads through the old mapping.
    if (d.opened && d.txs.empty() && MappingFaults(d.mapping) != 0) {
      if (Status s = d.remap(); !s.ok()) return s;
    }
    // Handed to the transaction, which holds it until it ends.
    std::shared_lock mapping(d.mmaplock);
    if (!d.opened) return ErrDatabaseNotOpen();
    const uint64_t faults = MappingFaults(d.mapping);
    if (faults != 0) return shrunkError(d.file->Size());
    // The file may have got shorter since it was mapped: each transaction
    // is bounded by the length it has when the transaction starts. A live
    // writer extends the file before it commits, so a live store measures
    // after the meta page (only then: it costs a system call): the file then
    // holds every page that page names.
    uint64_t length = 0;
    auto measure = [&]() -> Status {
      length = d.readableLength();
      if (length < 2 * static_cast<uint64_t>(d.pageSize)) return shrunkError(int64_t(length));
      return Status::OK();
    };
    if (!d.live) {
      if (Status s = measure(); !s.ok()) return s;
    }
    auto current = d.chosen();
    // Shrunk while the meta pages were read: they may have been zeros.
    if (MappingFaults(d.mapping) != faults) return shrunkError(d.file->Size());
    if (!current.ok()) return current.status();
    if (d.live) {
      if (Status s = measure(); !s.ok()) return s;
      // The newest state reaches past the mapping: map the file as it is
      // now and begin again (not under an open transaction, which reads
      // through the old mapping; a few times at most).
      if (d.txs.empty() && tries < liveTries && d.outgrows(*current)) {
        mapping.unlock();
        if (Status s = d.remap(); !s.ok()) return s;
        continue;
      }
    }
    std::unique_ptr<Tx> tx(new Tx());
    tx->init(this, *current, std::move(mapping), length, faults);
    d.txs.push_back(tx.get());
    int64_t n = static_cast<int64_t>(d.txs.size());
    meta.unlock();

    std::unique_lock stat(d.statlock);
    d.stats.TxN += 1;
    d.stats.OpenTxN = n;
    return tx;
  }
}

Status DB::View(const std::function<Status(Tx&)>& fn) {
  if (!impl_->live) return ViewIn(fn, nullptr);
  for (int attempt = 0; attempt < liveTries; ++attempt) {
    bool stable = false;
    Status s = ViewIn(fn, &stable);
    if (stable) return s;
  }
  return ErrChangedDuringEveryRead();
}

Result<txid> DB::NewestTxid() const {
  std::shared_lock mapping(impl_->mmaplock);
  if (!impl_->opened) return ErrDatabaseNotOpen();
  auto m = impl_->chosen();
  if (!m.ok()) return m.status();
  return m->txid_;
}

Status DB::ChooseState(StateChoice which) {
  std::lock_guard meta(impl_->metalock);
  std::shared_lock mapping(impl_->mmaplock);
  if (!impl_->opened) return ErrDatabaseNotOpen();
  const StateChoice was = impl_->choice;
  impl_->choice = which;
  auto m = impl_->chosen();
  if (!m.ok()) impl_->choice = was;
  return m.status();
}

StateChoice DB::chosenState() const { return impl_->choice; }

Result<MetaSlots> DB::ReadMetaSlots() const {
  std::shared_lock mapping(impl_->mmaplock);
  const Impl& d = *impl_;
  if (!d.opened) return ErrDatabaseNotOpen();
  if (d.mapping.data == nullptr || d.mapping.size < 2 * static_cast<size_t>(d.pageSize) ||
      d.fileLen < 2 * static_cast<uint64_t>(d.pageSize)) {
    return Status::Corruption("file size too small");
  }
  // Copies first, as for every read of the meta pages: a live writer may
  // be rewriting one of them.
  std::vector<uint8_t> copy(2 * static_cast<size_t>(d.pageSize));
  std::memcpy(copy.data(), d.mapping.data, copy.size());
  return pagestore::ReadMetaSlots(copy.data(), static_cast<uint64_t>(d.pageSize));
}

bool DB::live() const { return impl_->live; }

bool DB::stateless() const { return impl_->stateless; }

// One transaction around fn; `stable`, when asked for, says whether the
// state read was still the newest when fn ended (always so when no
// transaction began: there is nothing to read again).
Status DB::ViewIn(const std::function<Status(Tx&)>& fn, bool* stable) {
  if (stable) *stable = true;
  auto begun = Begin();
  if (!begun.ok()) return begun.status();
  Tx& tx = **begun;
  // Ends the transaction however View is left, an exception from fn included.
  struct Guard {
    Tx& tx;
    ~Guard() {
      tx.managed_ = false;
      tx.rollback();
    }
  } guard{tx};

  tx.managed_ = true;
  Status s = fn(tx);
  tx.managed_ = false;
  // What fn read may have been zeros in place of pages that went away: the
  // shrink is the error then, whatever fn concluded (and no reason to read
  // again).
  if (!tx.mappingIntact()) return tx.err();
  if (stable) {
    // Whether the newest valid meta page is still the one tx began on,
    // read under the transaction's own hold on the mapping. The fence keeps
    // every read of the transaction before this second look.
    std::atomic_thread_fence(std::memory_order_acquire);
    auto newest = impl_->chosen();
    *stable = newest.ok() && newest->txid_ == tx.ID();
  }
  Status damage = tx.err();
  Status rolled = tx.Rollback();
  if (!s.ok()) return s;
  if (!damage.ok()) return damage;
  return rolled;
}

pagestore::Stats DB::Stats() const {
  std::shared_lock stat(impl_->statlock);
  return impl_->stats;
}

int DB::pageSize() const { return impl_->pageSize; }

const std::string& DB::path() const { return impl_->path; }

Result<bool> DB::IsOwnFile(const std::string& other) const {
  auto file = OpenFile(other, /*read_only=*/true);
  if (!file.ok()) {
    // Only a regular file can be this store's; a missing path is nothing.
    return false;
  }
  return impl_->file->SameFileAs(**file);
}

// --- DB::Impl ---------------------------------------------------------------

Status DB::Impl::flock(const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  bool told = !options.StillWaiting;
  for (;;) {
    auto taken = file->TryLock(/*exclusive=*/false);
    if (!taken.ok()) return taken.status();
    if (*taken) return Status::OK();
    const auto waited = std::chrono::steady_clock::now() - start;
    if (options.Timeout != 0 &&
        waited > std::chrono::nanoseconds(options.Timeout) - flockRetryTimeout) {
      return ErrTimeout();
    }
    if (!told && waited >= std::chrono::nanoseconds(options.StillWaitingAfter)) {
      told = true;
      options.StillWaiting();
    }
    SleepFor(flockRetryTimeout);
  }
}

namespace {

// A fresh database: meta pages 0 and 1, then these.
constexpr pgid freshFreelistPage = 2;
constexpr pgid freshRootPage = 3;
constexpr pgid freshPageCount = 4;

// Meta page `id` of a fresh database, as written by transaction `id`.
void putFreshMetaPage(uint8_t* page, pgid id, uint32_t ps) {
  Meta m;
  m.magic = magic;
  m.version = version;
  m.pageSize = ps;
  m.root = freshRootPage;
  m.freelist = freshFreelistPage;
  m.pgid_ = freshPageCount;
  m.txid_ = id;
  putMetaPage(page, id, m, /*freshChecksum=*/true);
}

}  // namespace

// Lays out an empty database: two meta pages, an empty free list and an
// empty root leaf, through a second handle opened for this one write; the
// store's own handle stays read-only.
Status DB::Impl::init() {
  const size_t ps = static_cast<size_t>(pageSize);
  std::vector<uint8_t> buf(freshPageCount * ps);
  putFreshMetaPage(buf.data(), 0, static_cast<uint32_t>(ps));
  putFreshMetaPage(buf.data() + ps, 1, static_cast<uint32_t>(ps));
  putPageHeader(buf.data() + freshFreelistPage * ps, freshFreelistPage, freelistPageFlag);
  putPageHeader(buf.data() + freshRootPage * ps, freshRootPage, leafPageFlag);

  auto w = openFile(path, /*read_only=*/false);
  if (!w.ok()) return w.status();
  if (*w == nullptr) return Status::IOError("open " + path + ": no file handle");
  std::unique_ptr<File> writable = std::move(*w);
  // The path is opened twice: make sure the second open found the same,
  // still empty file, not one put in its place in between.
  auto same = file->SameFileAs(*writable);
  if (!same.ok()) return same.status();
  auto size = writable->Size();
  if (!size.ok()) return size.status();
  if (!*same || *size != 0)
    return Status::IOError("open " + path + ": the file changed while opening");
  if (Status s = writable->WriteAt(buf.data(), buf.size(), 0); !s.ok()) return s;
  if (Status s = writable->Sync(); !s.ok()) return s;
  return writable->Close();
}

Status DB::Impl::mmap(int64_t min_size) {
  std::unique_lock lock(mmaplock);
  auto size = file->Size();
  if (!size.ok()) return ioErrorf("mmap stat error: %s", size.status().message().c_str());
  if (*size < 2 * static_cast<int64_t>(pageSize)) return Status::Corruption("file size too small");

  auto length = mmapSize(std::max(*size, min_size), pageSize);
  if (!length.ok()) return length.status();
  if (Status s = munmap(); !s.ok()) return s;

  // A read-only store never changes the file's length; the mapping may reach
  // past the end, and no read goes there (every page is checked against
  // fileLen).
  auto m = MapReadOnly(*file, static_cast<size_t>(*length));
  if (!m.ok()) return m.status();
  mapping = *m;
  // Where the platform maps no more than the file holds (Windows), the view
  // is the bound: the file may have changed length since it was measured.
  fileLen = std::min(static_cast<uint64_t>(*size), static_cast<uint64_t>(mapping.size));
  openLen = fileLen;
  if (fileLen < 2 * static_cast<uint64_t>(pageSize))
    return Status::Corruption("file size too small");

  if (stateless) return Status::OK();
  Status v0 = validateMeta(metaRecord(mapping.data));
  Status v1 = validateMeta(metaRecord(mapping.data + pageSize));
  if (!v0.ok() && !v1.ok()) return v0;
  return Status::OK();
}

Status DB::Impl::remap() {
  std::unique_lock lock(mmaplock);
  auto size = file->Size();
  if (!size.ok()) return ioErrorf("mmap stat error: %s", size.status().message().c_str());
  if (*size < 2 * static_cast<int64_t>(pageSize)) return shrunkError(*size);
  auto length = mmapSize(*size, pageSize);
  if (!length.ok()) return length.status();
  // The new mapping first: a failure leaves the old one in place.
  auto m = MapReadOnly(*file, static_cast<size_t>(*length));
  if (!m.ok()) return m.status();
  if (Status s = munmap(); !s.ok()) {
    (void)Unmap(*m);
    return s;
  }
  mapping = *m;
  fileLen = std::min(static_cast<uint64_t>(*size), static_cast<uint64_t>(mapping.size));
  return Status::OK();
}

uint64_t DB::Impl::readableLength() const {
  auto size = file->Size();
  if (!size.ok()) return fileLen;
  return std::min(static_cast<uint64_t>(*size), static_cast<uint64_t>(mapping.size));
}

Status DB::Impl::munmap() {
  if (Status s = Unmap(mapping); !s.ok()) return Status::IOError("unmap error: " + s.message());
  return Status::OK();
}

Status DB::Impl::close() {
  if (!opened) return Status::OK();
  opened = false;
  if (Status s = munmap(); !s.ok()) return s;
  if (file) {
    // The shared lock ends with the handle.
    Status s = file->Close();
    file.reset();
    if (!s.ok()) return ioErrorf("db file close: %s", s.message().c_str());
  }
  path.clear();
  return Status::OK();
}

namespace {

// Both records copied out of the mapping, so that validating and reading
// one copy cannot see two versions; false when there is no mapping to read
// (a failed remap leaves none).
bool copyRecords(const Mapping& mapping, int pageSize, uint8_t* r0, uint8_t* r1) {
  if (mapping.data == nullptr || mapping.size < 2 * static_cast<size_t>(pageSize)) return false;
  std::memcpy(r0, metaRecord(mapping.data), metaRecordSize);
  std::memcpy(r1, metaRecord(mapping.data + pageSize), metaRecordSize);
  return true;
}

const Status& invalidMetaPages() {
  static const Status kInvalidMetaPages = Status::Corruption("rulk.DB.meta(): invalid meta pages");
  return kInvalidMetaPages;
}

}  // namespace

Result<Meta> DB::Impl::meta() const {
  uint8_t r0[metaRecordSize], r1[metaRecordSize];
  if (!copyRecords(mapping, pageSize, r0, r1)) return invalidMetaPages();
  if (stateless) {
    // No state: a root that names no page, every page of the file below
    // the high-water mark.
    Meta m;
    m.magic = magic;
    m.version = version;
    m.pageSize = static_cast<uint32_t>(pageSize);
    m.freelist = pgidNoFreelist;
    m.pgid_ = fileLen / static_cast<uint64_t>(pageSize);
    return m;
  }
  const int slot = NewestSlot(r0, r1);
  if (slot < 0) return invalidMetaPages();
  return Meta::Read(slot == 0 ? r0 : r1);
}

Result<Meta> DB::Impl::chosen() const {
  if (choice == StateChoice::Newest) return meta();
  if (stateless) return Status::Corruption("no previous state: the file is read without a state");
  uint8_t r0[metaRecordSize], r1[metaRecordSize];
  if (!copyRecords(mapping, pageSize, r0, r1)) return invalidMetaPages();
  Result<int> slot = PreviousSlot(r0, r1);
  if (!slot.ok()) return slot.status();
  return Meta::Read(*slot == 0 ? r0 : r1);
}

bool DB::Impl::outgrows(const Meta& newest) const {
  const uint64_t ps = static_cast<uint64_t>(pageSize);
  // A high-water mark beyond any mapping is damage, met page by page later.
  if (newest.pgid_ > maxMapSize / ps || newest.pgid_ * ps <= mapping.size) return false;
  // Mapping again helps only when the file holds more than is mapped.
  auto size = file->Size();
  return size.ok() && static_cast<uint64_t>(*size) > mapping.size;
}

Status shrunkError(const Result<int64_t>& size) {
  if (!size.ok()) return Status::IOError("the file could not be read while open");
  return Status::Named(kFileShrank, Status::IOError("the file shrank to " + std::to_string(*size) +
                                                    " bytes while open"));
}

Result<int64_t> mmapSize(int64_t size, int page_size) {
  for (int e = 15; e <= 30; ++e) {
    if (size <= (int64_t{1} << e)) return int64_t{1} << e;
  }
  if (static_cast<uint64_t>(size) > maxMapSize) return Status::NotSupported("mmap too large");
  uint64_t sz = static_cast<uint64_t>(size);
  if (uint64_t rem = sz % maxMmapStep; rem != 0) sz += maxMmapStep - rem;
  uint64_t ps = static_cast<uint64_t>(page_size);
  if (ps != 0 && sz % ps != 0) sz = (sz / ps + 1) * ps;
  if (sz > maxMapSize) sz = maxMapSize;
  return static_cast<int64_t>(sz);
}

}  // namespace vorn::pagestore
