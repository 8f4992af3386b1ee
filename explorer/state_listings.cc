// The state's listings of the current bucket: the caches of the newest
// state's listings, name lists and key counts, the lists held while a line
// is typed, and the gathering of the first completion's names in steps.
#include <algorithm>

#include "explorer/errors.h"
#include "explorer/state.h"
#include "explorer/value_text.h"
#include "pagestore/cursor.h"

namespace vorn::explorer {

void State::KeepCachesOf(pagestore::txid txid) {
  // The answers of the file's other committed state stay too, so that
  // going back and forth between the newest and the previous state reads
  // nothing twice; any older state's go.
  pagestore::txid keep = txid;
  if (auto slots = DB->ReadMetaSlots(); slots.ok()) {
    for (int slot : {slots->newest, slots->previous}) {
      if (slot >= 0 && slots->slot[slot].meta.txid_ != txid) keep = slots->slot[slot].meta.txid_;
    }
  }
  auto other = [txid, keep](const auto& e) {
    return e.first.first != txid && e.first.first != keep;
  };
  std::erase_if(listings_.entries, other);
  std::erase_if(listings_.names, other);
  std::erase_if(listings_.counts, other);
}

void State::HoldListings(bool hold) {
  listings_.hold = hold;
  if (hold) return;
  listings_.heldEntries.clear();
  listings_.heldNames.clear();
}

const EntryList* State::FindHeld(const HeldListings& held) const {
  if (!listings_.hold) return nullptr;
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
  if (listings_.hold) held[path_] = shown;
  return shown.get();
}

Result<const EntryList*> State::ListEntries() {
  if (const EntryList* held = FindHeld(listings_.heldEntries)) return held;
  std::string storage;  // a value's text, when the codec makes one
  auto listing = NewestListing(listings_.entries, nullptr,
                               [this, &storage](EntryList& entries, ByteView key, ByteView value) {
                                 auto [tag, payload] = GetTypeAndValue(value);
                                 std::optional<codec::Undecodable> undecodable;
                                 bool cut = false;
                                 const auto text = KeptListingValueText(tag, payload, storage, &cut,
                                                                        &undecodable);
                                 ReportUndecodable(undecodable);
                                 entries.Add(key.str(), tag, value.present(), text, cut);
                               });
  return Hand(std::move(listing), listings_.shownEntries, listings_.heldEntries);
}

Result<const EntryList*> State::ListKeyNames() {
  if (const EntryList* held = FindHeld(listings_.heldEntries)) return held;
  if (const EntryList* held = FindHeld(listings_.heldNames)) return held;
  auto names = NewestListing(listings_.names, &listings_.entries,
                             [](EntryList& list, ByteView key, ByteView value) {
                               list.AddName(key.str(), value.present());
                             });
  return Hand(std::move(names), listings_.shownNames, listings_.heldNames);
}

Result<State::KeyNamesSoFar> State::ListKeyNamesUntil(
    std::chrono::steady_clock::time_point deadline) {
  if (const EntryList* held = FindHeld(listings_.heldEntries)) return KeyNamesSoFar{held, true};
  if (const EntryList* held = FindHeld(listings_.heldNames)) return KeyNamesSoFar{held, true};
  if (Listing cached = CachedNewest(listings_.names, &listings_.entries)) {
    auto names = Hand(cached, listings_.shownNames, listings_.heldNames);
    if (!names.ok()) return names.status();
    return KeyNamesSoFar{*names, true};
  }
  constexpr int kKeysBetweenClockReads = 256;
  Gathering& g = listings_.gathering;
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
    listings_.shownNames = g.names;  // alive while the menu views it
    return KeyNamesSoFar{g.names.get(), false};
  }
  KeepCachesOf(g.txid);
  Listing whole = std::move(g.names);
  listings_.names[{g.txid, path_}] = whole;
  g = Gathering{};
  auto names = Hand(whole, listings_.shownNames, listings_.heldNames);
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
  if (auto it = listings_.counts.find({tx.ID(), path_}); it != listings_.counts.end())
    return it->second;
  auto bucket = CurrentBucket(tx);
  if (!bucket) return DamageOr(tx, ErrBucketGone());
  const auto count = int64_t(bucket->Cursor().CountAll());
  if (!tx.err().ok()) return tx.err();  // not cached
  // A live read that turns out to have mixed states may leave a wrong count
  // here, but under the id of a state that is no longer the newest: no
  // later transaction reads that state, so none finds it.
  KeepCachesOf(tx.ID());
  listings_.counts[{tx.ID(), path_}] = count;
  return count;
}

}  // namespace vorn::explorer
