#include "explorer/state.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/named_error.h"
#include "explorer/errors.h"
#include "explorer/value_text.h"
#include "pagestore/cursor.h"
#include "pagestore/errors.h"

namespace vorn::explorer {

namespace {

VORN_NAMED_ERROR(ErrPathNotFile, InvalidArgument, "path must be to a file")
VORN_NAMED_ERROR(ErrAlreadyAtRoot, InvalidArgument, "already at root")
VORN_NAMED_ERROR(ErrInvalidBucketName, InvalidArgument, "invalid bucket name")
VORN_NAMED_ERROR(ErrNotABucket, InvalidArgument, "not a bucket")

}  // namespace

Result<std::unique_ptr<pagestore::DB>> Open(const std::string& path, OpenMode mode) {
  OpenOptions options;
  options.mode = mode;
  return Open(path, options);
}

Result<std::unique_ptr<pagestore::DB>> Open(const std::string& path, const OpenOptions& how) {
  std::error_code ec;
  // The path's bytes are UTF-8; said so, Windows gets the right wide name.
  auto st = std::filesystem::status(std::u8string(path.begin(), path.end()), ec);
  // A path that leads nowhere (a missing file, or a folder in it that is
  // none) is NotFound, as the platform says when it opens one.
  const bool missing =
      ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
  if (ec && !missing) return Status::IOError("stat " + path + ": " + ec.message());
  if (missing || st.type() == std::filesystem::file_type::not_found) {
    return Status::NotFound("stat " + path + ": " +
                            std::make_error_code(std::errc::no_such_file_or_directory).message());
  }
  // A directory, and also a FIFO, socket or device: opening some of those
  // would wait for ever, and an "empty" one must never be initialised.
  if (!std::filesystem::is_regular_file(st)) return ErrPathNotFile();

  pagestore::Options options;
  if (how.mode == OpenMode::Live) {
    options.Live = true;
  } else {
    // The store waits for ever on 0; one try is the shortest wait it has.
    options.Timeout = std::max<int64_t>(how.lockTimeoutNs, 1);
    options.StillWaiting = how.stillWaiting;
    // The explorer lays out a fresh database in an empty file: the one
    // write it ever makes, and never beside a live writer.
    options.InitialiseEmptyFile = how.initialiseEmptyFile && how.mode == OpenMode::Locked;
    options.WithoutState = how.mode == OpenMode::Salvage;
  }
  auto db = pagestore::DB::Open(path, options);
  // The store checks the opened file again (the path may have changed since
  // the look above, and kernel pseudo-files look regular): the same refusal.
  if (!db.ok() && db.status().Is(pagestore::ErrNotRegularFile())) return ErrPathNotFile();
  return db;
}

Result<std::unique_ptr<State>> State::NewState(const std::string& path, OpenMode mode) {
  OpenOptions options;
  options.mode = mode;
  return NewState(path, options);
}

Result<std::unique_ptr<State>> State::NewState(const std::string& path,
                                               const OpenOptions& options) {
  auto db = Open(path, options);
  if (!db.ok()) return db.status();
  auto state = std::unique_ptr<State>(new State());
  state->db_ = std::move(db.value());
  state->DB = state->db_.get();
  state->lockTimeoutNs_ = options.lockTimeoutNs;
  return state;
}

std::unique_ptr<State> State::WithoutStore() { return std::unique_ptr<State>(new State()); }

void State::ReportUndecodable(const std::optional<codec::Undecodable>& undecodable) const {
  if (undecodable && undecodable_) undecodable_(*undecodable);
}

void State::Done() {
  if (DB) (void)DB->Close();
}

Status State::Back() {
  if (path_.empty()) return ErrAlreadyAtRoot();
  path_.pop_back();
  return Status::OK();
}

std::optional<pagestore::Bucket> State::CurrentBucket(pagestore::Tx& tx) const {
  if (path_.empty()) {
    (void)tx.Cursor();  // the root is reached through a cursor on the tx
    return tx.Root();
  }
  std::optional<pagestore::Bucket> b = tx.Bucket(ByteView::Of(path_[0]));
  for (size_t i = 1; i < path_.size() && b; ++i) b = b->NestedBucket(ByteView::Of(path_[i]));
  return b;
}

Status State::Read(const std::function<Status(pagestore::Tx&)>& fn) {
  pagestore::txid read = 0;
  Status st = DB->View([&](pagestore::Tx& tx) -> Status {
    read = tx.ID();
    return fn(tx);
  });
  if (st.ok()) lastRead_ = read;
  return st;
}

void State::KeepCachesOf(pagestore::txid txid) {
  auto other = [txid](const auto& e) { return e.first.first != txid; };
  std::erase_if(pathEntryCache, other);
  std::erase_if(pathNameCache, other);
  std::erase_if(pathCountCache, other);
}

void State::HoldListings(bool hold) {
  holdListings_ = hold;
  if (hold) return;
  heldEntries_.clear();
  heldNames_.clear();
}

Status State::Enter(const std::string& name) {
  // Each try starts afresh; the path changes only once one succeeded.
  Status st = Read([&](pagestore::Tx& tx) -> Status {
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    auto cursor = bucket->Cursor();
    auto [key, value] = cursor.Seek(ByteView::Of(name));
    if (!tx.err().ok()) return tx.err();
    if (key.absent() || !key.Equals(ByteView::Of(name))) return ErrInvalidBucketName();
    if (value.present()) return ErrNotABucket();
    return Status::OK();
  });
  if (st.ok()) path_.push_back(name);
  return st;
}

const EntryList* State::FindHeld(const HeldListings& held) const {
  if (!holdListings_) return nullptr;
  auto it = held.find(path_);
  return it == held.end() ? nullptr : it->second.get();
}

State::Listing State::CachedNewest(const ListingCache& cache, const ListingCache* alsoCache) {
  auto newest = DB->NewestTxid();
  if (!newest.ok()) return nullptr;
  for (const ListingCache* c : {alsoCache, &cache}) {
    if (c == nullptr) continue;
    if (auto it = c->find({*newest, path_}); it != c->end()) {
      lastRead_ = *newest;
      return it->second;
    }
  }
  return nullptr;
}

Result<State::Listing> State::NewestListing(
    ListingCache& cache, const ListingCache* alsoCache,
    const std::function<void(EntryList&, ByteView, ByteView)>& add) {
  // A cached listing of the newest state answers without a transaction.
  if (Listing cached = CachedNewest(cache, alsoCache)) return cached;
  EntryList list;
  pagestore::txid read = 0;
  Status st = Read([&](pagestore::Tx& tx) -> Status {
    list = EntryList();  // a live store may read again on a newer state
    read = tx.ID();
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    auto cursor = bucket->Cursor();
    for (auto [key, value] = cursor.First(); key.present(); std::tie(key, value) = cursor.Next()) {
      add(list, key, value);
    }
    return Status::OK();  // damage met by the cursor is returned by View
  });
  if (!st.ok()) return st;  // a failed listing is not cached
  KeepCachesOf(read);
  auto listing = std::make_shared<const EntryList>(std::move(list));
  cache[{read, path_}] = listing;
  return listing;
}

Result<const EntryList*> State::Hand(Result<Listing> listing, Listing& shown, HeldListings& held) {
  if (!listing.ok()) return listing.status();
  shown = *listing;
  if (holdListings_) held[path_] = shown;
  return shown.get();
}

Result<const EntryList*> State::ListEntries() {
  if (const EntryList* held = FindHeld(heldEntries_)) return held;
  std::string storage;  // a value's text, when the codec makes one
  auto listing = NewestListing(
      pathEntryCache, nullptr, [this, &storage](EntryList& entries, ByteView key, ByteView value) {
        auto [tag, payload] = GetTypeAndValue(value);
        std::optional<codec::Undecodable> undecodable;
        bool cut = false;
        const auto text = KeptListingValueText(tag, payload, storage, &cut, &undecodable);
        ReportUndecodable(undecodable);
        entries.Add(key.str(), tag, value.present(), text, cut);
      });
  return Hand(std::move(listing), shownEntries_, heldEntries_);
}

Result<const EntryList*> State::ListKeyNames() {
  if (const EntryList* held = FindHeld(heldEntries_)) return held;
  if (const EntryList* held = FindHeld(heldNames_)) return held;
  auto names = NewestListing(pathNameCache, &pathEntryCache,
                             [](EntryList& list, ByteView key, ByteView value) {
                               list.AddName(key.str(), value.present());
                             });
  return Hand(std::move(names), shownNames_, heldNames_);
}

Result<State::KeyNamesSoFar> State::ListKeyNamesUntil(
    std::chrono::steady_clock::time_point deadline) {
  if (const EntryList* held = FindHeld(heldEntries_)) return KeyNamesSoFar{held, true};
  if (const EntryList* held = FindHeld(heldNames_)) return KeyNamesSoFar{held, true};
  if (Listing cached = CachedNewest(pathNameCache, &pathEntryCache)) {
    auto names = Hand(cached, shownNames_, heldNames_);
    if (!names.ok()) return names.status();
    return KeyNamesSoFar{*names, true};
  }
  constexpr int kKeysBetweenClockReads = 256;
  Gathering& g = gathering_;
  if (g.path != path_) g = Gathering{};
  bool complete = false;
  Status st = Read([&](pagestore::Tx& tx) -> Status {
    // A first step, or a newer state than the steps before read (a live
    // store may also read again on one): gather from the first key.
    if (g.names == nullptr || g.txid != tx.ID())
      g = Gathering{path_, tx.ID(), std::make_shared<EntryList>(), {}};
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    auto cursor = bucket->Cursor();
    auto kv = g.names->empty() ? cursor.First() : cursor.Seek(ByteView::Of(g.lastKey));
    if (!g.names->empty() && kv.first.present() && kv.first.Equals(ByteView::Of(g.lastKey)))
      kv = cursor.Next();
    for (int n = 1; kv.first.present(); kv = cursor.Next(), ++n) {
      g.names->AddName(kv.first.str(), kv.second.present());
      if (n % kKeysBetweenClockReads == 0 && std::chrono::steady_clock::now() >= deadline) {
        g.lastKey = std::string(kv.first.str());
        return Status::OK();
      }
    }
    complete = true;
    return Status::OK();  // damage met by the cursor is returned by View
  });
  if (!st.ok()) {
    g = Gathering{};
    return st;  // a failed listing is not cached
  }
  if (!complete) {
    shownNames_ = g.names;  // alive while the menu views it
    return KeyNamesSoFar{g.names.get(), false};
  }
  KeepCachesOf(g.txid);
  Listing whole = std::move(g.names);
  pathNameCache[{g.txid, path_}] = whole;
  g = Gathering{};
  auto names = Hand(whole, shownNames_, heldNames_);
  if (!names.ok()) return names.status();
  return KeyNamesSoFar{*names, true};
}

Result<int64_t> State::CurrentBucketKeyCount() {
  int64_t count = 0;
  Status st = Read([&](pagestore::Tx& tx) -> Status {
    auto n = CurrentBucketKeyCountInTx(tx);
    if (!n.ok()) return n.status();
    count = *n;
    return Status::OK();
  });
  if (!st.ok()) return st;
  return count;
}

Result<int64_t> State::CurrentBucketKeyCountInTx(pagestore::Tx& tx) {
  if (auto it = pathCountCache.find({tx.ID(), path_}); it != pathCountCache.end())
    return it->second;
  auto bucket = CurrentBucket(tx);
  if (!bucket) return DamageOr(tx, ErrBucketGone());
  const auto count = int64_t(bucket->Cursor().CountAll());
  if (!tx.err().ok()) return tx.err();  // not cached
  // A live read that turns out to have mixed states may leave a wrong count
  // here, but under the id of a state that is no longer the newest: no
  // later transaction reads that state, so none finds it.
  KeepCachesOf(tx.ID());
  pathCountCache[{tx.ID(), path_}] = count;
  return count;
}

Result<std::string> State::GetValue(const std::string& key) {
  std::string text = "nil";
  Status st = Read([&](pagestore::Tx& tx) -> Status {
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    std::optional<codec::Undecodable> undecodable;
    text = ValueText(bucket->Get(ByteView::Of(key)), &undecodable);
    ReportUndecodable(undecodable);
    return Status::OK();
  });
  if (!st.ok()) return st;
  return text;
}

Status State::WriteValue(const std::string& key, const TextSink& write) {
  // A large value goes out in pieces as it is read, never held whole. A
  // live store may move on to a newer state while it is read, and what was
  // written cannot be taken back: there each piece is copied, then the
  // state is looked at again, and only a piece read from a state that was
  // still the newest afterwards is written. A value of up to a piece is
  // made first and written after the read, which may then read again.
  std::string text;
  bool streamed = false;  // written, whole or in part: never read again
  uint64_t written = 0;   // live: bytes of text out when the state moved on
  bool moved = false;
  Status st = Read([&](pagestore::Tx& tx) -> Status {
    if (streamed) return Status::OK();
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    const ByteView stored = bucket->Get(ByteView::Of(key));
    if (!tx.err().ok()) return tx.err();
    auto reject = [this](const codec::Undecodable& u) { ReportUndecodable(u); };
    if (stored.size() <= kValuePiece) {
      text.clear();
      WriteValueText(
          stored, [&text](std::string_view piece) { text.append(piece); }, reject);
      return Status::OK();
    }
    if (!DB->live()) {
      streamed = true;
      WriteValueText(stored, write, reject);
      return Status::OK();
    }
    std::string held;
    WriteValueText(
        stored,
        [&](std::string_view piece) {
          if (moved) return;
          held.assign(piece.data(), piece.size());
          if (!tx.ReadsNewestState()) {
            moved = true;
            return;
          }
          write(held);
          written += held.size();
        },
        reject);
    // Nothing out yet: read again on the new state, as any read does.
    if (moved && written == 0) {
      moved = false;
      return Status::Busy("the state moved on before the value was written");
    }
    streamed = true;
    return Status::OK();
  });
  if (moved) {
    return Status::Busy("the database changed while the value was written, after " +
                        std::to_string(written) + " bytes of its text");
  }
  if (!st.ok() || streamed) return st;
  write(text);
  return Status::OK();
}

Result<BackupResult> State::Backup(const std::string& target, const BackupOptions& options) {
  auto result = WriteBackup(*DB, target, options);
  if (result.ok()) lastRead_ = result->txid;
  return result;
}

Result<pagestore::CheckReport> State::CheckFile(size_t maxProblems) {
  auto report = pagestore::Check(*DB, maxProblems);
  // The meta page in use is the state the check read.
  if (report.ok() && (report->inUse == 0 || report->inUse == 1)) {
    lastRead_ = report->meta[report->inUse].txid_;
  }
  return report;
}

pagestore::Stats State::DbStats() const { return DB->Stats(); }

Result<pagestore::BucketStats> State::BucketStats() {
  pagestore::BucketStats stats;
  Status st = Read([&](pagestore::Tx& tx) -> Status {
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    stats = bucket->Stats();
    return Status::OK();
  });
  if (!st.ok()) return st;
  return stats;
}

}  // namespace vorn::explorer

namespace vorn::explorer {

namespace {

bool StartsWith(ByteView key, std::string_view prefix) {
  return key.size() >= prefix.size() && key.str().substr(0, prefix.size()) == prefix;
}

}  // namespace

Status State::ScanCurrent(const KeyRange& range, const RowFn& row,
                          const std::function<void()>& restart) {
  // The first key: the later of `from` and the prefix, which every key of
  // the range is at or after.
  std::string start;
  if (range.from) start = *range.from;
  if (range.prefix && *range.prefix > start) start = *range.prefix;
  bool again = false;
  return Read([&](pagestore::Tx& tx) -> Status {
    if (std::exchange(again, true) && restart) restart();
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    auto cursor = bucket->Cursor();
    auto kv = start.empty() ? cursor.First() : cursor.Seek(ByteView::Of(start));
    for (; kv.first.present(); kv = cursor.Next()) {
      if (range.prefix && !StartsWith(kv.first, *range.prefix)) break;
      if (range.to && kv.first.Compare(ByteView::Of(*range.to)) > 0) break;
      if (!row(kv.first, kv.second)) break;
    }
    return Status::OK();  // damage met by the cursor is returned by View
  });
}

Result<ByteView> State::StoredIn(pagestore::Tx& tx, const std::string& key) const {
  auto bucket = CurrentBucket(tx);
  if (!bucket) return DamageOr(tx, ErrBucketGone());
  auto cursor = bucket->Cursor();
  auto [found, value] = cursor.Seek(ByteView::Of(key));
  if (!tx.err().ok()) return tx.err();
  if (found.absent() || !found.Equals(ByteView::Of(key))) return ErrKeyNotFound();
  return value;
}

Status State::WithStored(const std::string& key, const std::function<Status(ByteView stored)>& fn) {
  return Read([&](pagestore::Tx& tx) -> Status {
    Result<ByteView> stored = StoredIn(tx, key);
    if (!stored.ok()) return stored.status();
    return fn(*stored);
  });
}

Status State::WritePayload(const std::string& key, const TextSink& write) {
  const bool live = DB->live();
  std::string piece;
  size_t written = 0;
  Status broken;  // set once bytes went out of a read that then did not hold
  return Read([&](pagestore::Tx& tx) -> Status {
    // What was written cannot be taken back: a read again after it ends with
    // what the first one came to (each piece written was checked).
    if (written > 0 || !broken.ok()) return broken;
    Result<ByteView> stored = StoredIn(tx, key);
    if (!stored.ok()) return stored.status();
    if (stored->absent()) return ErrIsABucket();
    const ByteView payload = GetTypeAndValue(*stored).second;
    for (size_t at = 0; at < payload.size(); at += kValuePiece) {
      const size_t n = std::min(kValuePiece, payload.size() - at);
      // Each piece is read through the file into one buffer: the copy costs
      // what reading the file costs, where copying out of the mapping
      // faults its pages in (slow when the page cache holds the file in
      // single pages), and a write straight from the mapping into a pipe
      // takes them one by one.
      piece.resize(n);
      if (Status s = tx.CopyOut(payload, at, reinterpret_cast<uint8_t*>(piece.data()), n);
          !s.ok()) {
        if (written > 0) broken = s;  // not to be taken for a read that held
        return s;
      }
      if (!live) {
        write(piece);
        continue;
      }
      // A writer reuses this state's pages while it writes the state after
      // the next one: a copy is good only when the state read is still the
      // newest once it is made.
      auto newest = DB->NewestTxid();
      if (!newest.ok() || *newest != tx.ID()) {
        if (written == 0) return Status::Busy("state moved on");  // View reads again
        broken = Status::Busy("the database changed while the value was written (" +
                              std::to_string(written) + " bytes written)");
        return broken;
      }
      write(piece);
      written += n;
    }
    return Status::OK();
  });
}

}  // namespace vorn::explorer
