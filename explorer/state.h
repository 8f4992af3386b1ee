// State: the explorer's record for a whole run: the open store, the path of
// buckets the user stands in, and the listing and key-count caches. The
// shell changes it only through its operations.
#pragma once

#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/bucket.h"
#include "pagestore/check.h"
#include "pagestore/db.h"
#include "pagestore/meta_slots.h"
#include "pagestore/page_decode.h"
#include "pagestore/page_map.h"
#include "pagestore/stats.h"
#include "pagestore/tx.h"
#include "codec/typed_bucket.h"
#include "explorer/backup.h"
#include "explorer/diff.h"
#include "explorer/entry_list.h"
#include "explorer/listing_caches.h"
#include "explorer/space.h"
#include "explorer/value_text.h"

namespace vorn::explorer {

// How the explorer opens the file.
enum class OpenMode {
  Locked,   // under the shared lock, waiting up to 10 s for it
  Live,     // without any lock, beside a writer that keeps committing
  Salvage,  // under the lock, a file whose meta pages are both unusable: no state
};

// How long a locked open waits for the lock unless told otherwise.
inline constexpr int64_t kDefaultLockTimeoutNs = 10'000'000'000;

struct OpenOptions {
  OpenMode mode = OpenMode::Locked;
  // Locked: how long to wait for the lock; 0 tries once.
  int64_t lockTimeoutNs = kDefaultLockTimeoutNs;
  // Locked: called once when another process still holds the lock after a
  // second of waiting (none: not called).
  std::function<void()> stillWaiting;
  // Locked: an empty file is laid out as a fresh database (the one write
  // the explorer ever makes); off, it is refused like any short file.
  bool initialiseEmptyFile = true;
};

// The explorer's Open: rejects directories ("path must be to a file"), then
// opens the store read-only: locked, waiting for the lock (an empty file is
// laid out as a fresh database), or live (an empty file is refused).
Result<std::unique_ptr<pagestore::DB>> Open(const std::string& path, const OpenOptions& options);
Result<std::unique_ptr<pagestore::DB>> Open(const std::string& path,
                                            OpenMode mode = OpenMode::Locked);

// What a walk below the current bucket does after a key.
enum class WalkStep { Continue, Descend, Stop };

// Receives the keys of a walk below the current bucket (State::WalkBelow).
class KeyVisitor {
 public:
  virtual ~KeyVisitor() = default;
  // A bucket is entered; path is its full path from the root.
  virtual void EnterBucket(const std::vector<std::string>& path) = 0;
  // A key of the bucket at path, with its stored value (absent when the key
  // names a nested bucket). Descend on such a key walks that bucket next,
  // before the key that follows; on other keys it means Continue.
  virtual WalkStep Key(const std::vector<std::string>& path, ByteView key, ByteView value) = 0;
  // A key naming a nested bucket whose header was read, with the bucket's
  // sequence; by default the same as Key with an absent value.
  virtual WalkStep BucketKey(const std::vector<std::string>& path, ByteView key,
                             uint64_t sequence) {
    (void)sequence;
    return Key(path, key, ByteView());
  }
  // Damage met in the bucket at path: the rest of that bucket is skipped
  // and the walk goes on with the buckets that remain.
  virtual void Damage(const std::vector<std::string>& path, const Status& error) = 0;
  // A live store moved on to a newer state during the walk: it starts again
  // from the beginning on that state, and everything received so far is to
  // be forgotten.
  virtual void Restart() {}
};

// One bucket of an outline (State::Outline).
struct OutlineLine {
  const std::vector<std::string>& path;  // full path from the root
  size_t level = 0;                      // 0 for the current bucket
  int64_t keys = 0;                      // every key, nested buckets included
  int64_t buckets = 0;                   // keys that name nested buckets
};

// Receives an outline: each bucket's line before its nested buckets' lines.
class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void Bucket(const OutlineLine& line) = 0;
  // After the shown nested buckets of a bucket at level-1: `more` are not shown.
  virtual void More(size_t level, int64_t more) = 0;
  // Damage met while counting the bucket at path; it is left out.
  virtual void Damage(const std::vector<std::string>& path, size_t level, const Status& error) = 0;
  // As KeyVisitor::Restart: the outline starts again on a newer state.
  virtual void Restart() {}
};

class State {
 public:
  static Result<std::unique_ptr<State>> NewState(const std::string& path,
                                                 const OpenOptions& options);
  static Result<std::unique_ptr<State>> NewState(const std::string& path,
                                                 OpenMode mode = OpenMode::Locked);
  // A state with no database, for commands that need none (HasStore()
  // false): nothing else may run on it.
  static std::unique_ptr<State> WithoutStore();

  // Created empty; nothing reads or changes it.
  std::vector<std::string> History;

  // How long a locked open waits for the lock, as the store was opened
  // (another file opened beside it, such as diff's, waits as long).
  int64_t lockTimeoutNs() const { return lockTimeoutNs_; }

  // Whether the store is read live, beside a writer, without the lock.
  bool live() const { return DB != nullptr && DB->live(); }
  // The open store, for what reads beside the state's own queries (watch's
  // own transactions, the fuzz target and tests) and for the operations
  // that write new files beside it (they refuse the store's own file by
  // its identity).
  pagestore::DB& Store() { return *DB; }
  // False for a state made without a database (commands that need none).
  bool HasStore() const { return DB != nullptr; }
  const pagestore::DB& Store() const { return *DB; }

  void Done();

  // Told about each stored value the codec could not decode, as the value is
  // met (a listing reports them before it is shown). None: not reported.
  using UndecodableSink = std::function<void(const codec::Undecodable&)>;
  void ReportUndecodableTo(UndecodableSink sink) { undecodable_ = std::move(sink); }
  void ReportUndecodable(const std::optional<codec::Undecodable>& undecodable) const;

  // The bucket names from the root to where the user stands; empty at the root.
  const std::vector<std::string>& Path() const { return path_; }
  bool AtRoot() const { return path_.empty(); }
  Status Back();  // "already at root"
  void ToRoot() { path_.clear(); }

  // Queries, each in exactly one read transaction.
  std::optional<pagestore::Bucket> CurrentBucket(pagestore::Tx& tx) const;
  Status Enter(const std::string& name);  // "invalid bucket name", "not a bucket"
  // Yields the listing of the current bucket in the newest state, from the
  // cache when it holds one for that state. It stays valid until the next
  // call that reads another state, or while listings are held (below). A
  // damage error is returned and not cached.
  Result<const EntryList*> ListEntries();
  // The key names of the current bucket in the newest state, for
  // completion: the cached listing when there is one, otherwise a list of
  // names alone (no value decoded), which is quicker to build in a large
  // bucket. Entries of the names-only list carry no type and no value text.
  // Valid as long as a ListEntries result.
  Result<const EntryList*> ListKeyNames();
  // ListKeyNames in steps, for a bucket too large to walk between two key
  // presses: each call walks on from where the last one stopped until the
  // deadline passes (the clock is read every few hundred keys), and yields
  // the names gathered so far, in key order, and whether they are all of
  // them. The steps read one state: when a newer one is committed between
  // them the gathering starts again. Once whole, the list is cached as
  // ListKeyNames caches it.
  struct KeyNamesSoFar {
    const EntryList* names = nullptr;
    bool complete = false;
  };
  Result<KeyNamesSoFar> ListKeyNamesUntil(std::chrono::steady_clock::time_point deadline);
  // While held (as while a line is typed), ListEntries and ListKeyNames
  // yield the list they yielded first for a path again, without looking for
  // a newer state, and keep it alive: a writer committing meanwhile costs no
  // re-listing and a menu's views stay valid. Releasing lets the next call
  // read anew.
  void HoldListings(bool hold);
  Result<int64_t> CurrentBucketKeyCount();
  Result<int64_t> CurrentBucketKeyCountInTx(pagestore::Tx& tx);
  // A value's text (show's) handed to write: a large value in pieces as it is made
  // (WriteValueText), inside the read transaction, so that it is never held
  // whole. Damage met in reaching the value is returned before anything is
  // written. On a live store each piece goes out only once the state it was
  // read from is seen to be still the newest; a commit that lands after
  // part of the text went out ends the rest with an error.
  Status WriteValue(const std::string& key, const TextSink& write);

  // The keys of the current bucket within a range, in cursor order, with
  // their stored values (absent for nested buckets): the cursor seeks to
  // the range's start, so the cost follows the keys handed out, not the
  // bucket's size. row returns false to stop. One read transaction; a live
  // store that moved on reads again from the start after restart().
  struct KeyRange {
    std::optional<std::string> from;    // first key at or after this
    std::optional<std::string> to;      // last key at or before this
    std::optional<std::string> prefix;  // only keys that begin with this
  };
  using RowFn = std::function<bool(ByteView key, ByteView value)>;
  Status ScanCurrent(const KeyRange& range, const RowFn& row, const std::function<void()>& restart);
  // The stored value of key in the current bucket handed to fn inside the
  // read transaction (absent when the key names a nested bucket). Errors:
  // the key is missing ("key not found"), damage. On a live store fn may
  // run again on a newer state.
  Status WithStored(const std::string& key, const std::function<Status(ByteView stored)>& fn);
  // The payload of key's value (the stored bytes after the tag) handed to
  // write in pieces of at most kValuePiece bytes, never held whole. On a
  // live store each piece is copied out of the mapping, the state checked
  // to be still the one read, and only then written; a state that moves on
  // once something is written ends the command with an error. Errors as
  // WithStored, and "is a bucket" for a key that names one.
  Status WritePayload(const std::string& key, const TextSink& write);

  // Every key of the current bucket and, as the visitor asks, of the
  // buckets below it, depth first in key order, in one read transaction
  // (on a live store, read again from the start, after visitor.Restart(),
  // when the state moved on meanwhile).
  // Damage is handed to the visitor and the walk goes on; the result is an
  // error only when the current bucket cannot be reached at all.
  Status WalkBelow(KeyVisitor& visitor);
  // The current bucket and the buckets below it down to `depth` levels (0 or
  // below: all), at most `maxShown` nested buckets per bucket, in key order,
  // in one read transaction. Damage as for WalkBelow.
  Status Outline(int64_t depth, size_t maxShown, OutlineSink& sink);

  // The differences between the bucket at the current path in other (the
  // older side; a bucket it lacks counts as empty) and the current bucket,
  // depth first in key order, each side in one read transaction (on a live
  // store read again, after sink.Restart(), when either moved on). Within
  // one file, subtrees both states share are passed over.
  Status DiffWith(pagestore::DB& other, DiffSink& sink);

  // A copy of the newest committed state of the whole database at target
  // (see WriteBackup).
  Result<BackupResult> Backup(const std::string& target, const BackupOptions& options);

  // The integrity check of the whole file (at most maxProblems listed).
  Result<pagestore::CheckReport> CheckFile(size_t maxProblems);

  // --- the committed states and the pages (pages.cc) ---------------------

  // Which committed state every query reads from now on: the newest, or
  // the one before it (refused, the choice kept, when the other meta page
  // cannot name one). Cached answers are kept by the state they were read
  // from, so the choice never mixes them.
  Status ChooseState(pagestore::StateChoice which);
  pagestore::StateChoice ChosenState() const { return DB->chosenState(); }
  // fn with `which` chosen for its length, the choice in force restored
  // after it whatever fn did.
  Status InState(pagestore::StateChoice which, const std::function<Status()>& fn);
  // Both meta pages, each with its verdict.
  Result<pagestore::MetaSlots> MetaSlots() const { return DB->ReadMetaSlots(); }
  // One record per page of the file for the state chosen (at most
  // maxProblems of check's problems listed in its report).
  Result<pagestore::PageMap> MapPages(size_t maxProblems);
  // Page id decoded, handed to fn inside the read transaction (its views
  // are valid only there); an id past the end of the file is an error.
  Status WithPage(pagestore::pgid id,
                  const std::function<Status(const pagestore::DecodedPage&)>& fn);

  pagestore::Stats DbStats() const;
  // The transaction id of the state the last query read (a cached answer
  // counts as reading its state); none before the first.
  std::optional<pagestore::txid> LastReadTxid() const { return lastRead_; }
  Result<pagestore::BucketStats> BucketStats();
  // Where the bytes of the file go in the newest state, with the buckets at
  // and below the current one (see SpaceView). One read transaction.
  Result<SpaceView> Space();

 private:
  using Listing = ListingCaches::Listing;
  using ListingCache = ListingCaches::ListingCache;
  using HeldListings = ListingCaches::HeldListings;
  using Gathering = ListingCaches::Gathering;

  // One read transaction around fn (retried on a live store, see
  // pagestore::DB::View); notes the state read when it succeeds.
  Status Read(const std::function<Status(pagestore::Tx&)>& fn);
  // The listing held for the current path, or null.
  const EntryList* FindHeld(const HeldListings& held) const;
  // The listing of the current bucket in the newest state: cached in
  // `cache` or `alsoCache` (may be null), or else walked, calling add for
  // each key, and cached in `cache`; a failed walk is not cached.
  Result<Listing> NewestListing(ListingCache& cache, const ListingCache* alsoCache,
                                const std::function<void(EntryList&, ByteView, ByteView)>& add);
  // Keeps `listing` alive in `shown` (and among the held ones while
  // listings are held) and hands out its address.
  Result<const EntryList*> Hand(Result<Listing> listing, Listing& shown, HeldListings& held);
  // The stored value of key in the current bucket (absent: a nested
  // bucket); "key not found", or the damage met.
  Result<ByteView> StoredIn(pagestore::Tx& tx, const std::string& key) const;
  // The listing of the current bucket cached in `cache` or `alsoCache` (may
  // be null) for the newest state; null when there is none.
  Listing CachedNewest(const ListingCache& cache, const ListingCache* alsoCache);
  // Drops cached answers of states other than txid and the other state
  // the meta pages name.
  void KeepCachesOf(pagestore::txid txid);

  std::unique_ptr<pagestore::DB> db_;
  pagestore::DB* DB = nullptr;  // owned through db_, set once by NewState
  int64_t lockTimeoutNs_ = kDefaultLockTimeoutNs;
  std::vector<std::string> path_;
  UndecodableSink undecodable_;
  // Kept in state_listings.cc.
  ListingCaches listings_;
  std::optional<pagestore::txid> lastRead_;
};

}  // namespace vorn::explorer
