#include "explorer/state.h"

#include <filesystem>
#include <system_error>

#include "base/named_error.h"
#include "explorer/value_text.h"
#include "pagestore/cursor.h"
#include "pagestore/errors.h"

namespace vorn::explorer {

namespace {

VORN_NAMED_ERROR(ErrPathNotFile, InvalidArgument, "path must be to a file")
VORN_NAMED_ERROR(ErrAlreadyAtRoot, InvalidArgument, "already at root")
VORN_NAMED_ERROR(ErrInvalidBucketName, InvalidArgument, "invalid bucket name")
VORN_NAMED_ERROR(ErrNotABucket, InvalidArgument, "not a bucket")
// The path no longer leads to a bucket: the controller changed the file
// since the user entered it (buckets deleted), or the file is damaged.
VORN_NAMED_ERROR(ErrBucketGone, NotFound, "current bucket not found")

constexpr int64_t kLockTimeoutNs = 10'000'000'000;

// Damage met by the store wins over what the query concluded from the
// absent results it got.
Status DamageOr(pagestore::Tx& tx, const Status& otherwise) {
  return tx.err().ok() ? otherwise : tx.err();
}

}  // namespace

Result<std::unique_ptr<pagestore::DB>> Open(const std::string& path) {
  std::error_code ec;
  // The path's bytes are UTF-8; said so, Windows gets the right wide name.
  auto st = std::filesystem::status(std::u8string(path.begin(), path.end()), ec);
  if (ec) return Status::IOError("stat " + path + ": " + ec.message());
  if (st.type() == std::filesystem::file_type::not_found) {
    return Status::IOError("stat " + path + ": " +
                         std::make_error_code(std::errc::no_such_file_or_directory).message());
  }
  // A directory, and also a FIFO, socket or device: opening some of those
  // would wait for ever, and an "empty" one must never be initialised.
  if (!std::filesystem::is_regular_file(st)) return ErrPathNotFile();

  pagestore::Options options;
  options.Timeout = kLockTimeoutNs;
  // The explorer lays out a fresh database in an empty file: the one write
  // it ever makes.
  options.InitialiseEmptyFile = true;
  auto db = pagestore::DB::Open(path, options);
  // The store checks the opened file again (the path may have changed since
  // the look above, and kernel pseudo-files look regular): the same refusal.
  if (!db.ok() && db.status().Is(pagestore::ErrNotRegularFile())) return ErrPathNotFile();
  return db;
}

Result<std::unique_ptr<State>> State::NewState(const std::string& path) {
  auto db = Open(path);
  if (!db.ok()) return db.status();
  auto state = std::unique_ptr<State>(new State());
  state->db_ = std::move(db.value());
  state->DB = state->db_.get();
  return state;
}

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

Status State::Enter(const std::string& name) {
  return DB->View([&](pagestore::Tx& tx) -> Status {
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    auto cursor = bucket->Cursor();
    auto [key, value] = cursor.Seek(ByteView::Of(name));
    if (!tx.err().ok()) return tx.err();
    if (key.absent() || !key.Equals(ByteView::Of(name))) return ErrInvalidBucketName();
    if (value.present()) return ErrNotABucket();
    path_.push_back(name);
    return Status::OK();
  });
}

Result<const EntryList*> State::ListInto(
    std::map<std::vector<std::string>, EntryList>& cache,
    const std::function<void(EntryList&, ByteView, ByteView)>& add) {
  EntryList list;
  Status st = DB->View([&](pagestore::Tx& tx) -> Status {
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    auto cursor = bucket->Cursor();
    for (auto [key, value] = cursor.First(); key.present(); std::tie(key, value) = cursor.Next()) {
      add(list, key, value);
    }
    return Status::OK();  // damage met by the cursor is returned by View
  });
  if (!st.ok()) return st;  // a failed listing is not cached
  auto [it, inserted] = cache.emplace(path_, std::move(list));
  return &it->second;
}

Result<const EntryList*> State::ListEntries() {
  if (auto it = pathEntryCache.find(path_); it != pathEntryCache.end()) return &it->second;
  return ListInto(pathEntryCache, [this](EntryList& entries, ByteView key, ByteView value) {
    auto [tag, payload] = GetTypeAndValue(value);
    std::optional<codec::Undecodable> undecodable;
    const std::optional<std::string> text = ListingValueText(tag, payload, &undecodable);
    ReportUndecodable(undecodable);
    entries.Add(key.str(), tag, value.present(),
                text ? std::optional<std::string_view>(*text) : std::nullopt);
  });
}

Result<const EntryList*> State::ListKeyNames() {
  if (auto it = pathEntryCache.find(path_); it != pathEntryCache.end()) return &it->second;
  if (auto it = pathNameCache.find(path_); it != pathNameCache.end()) return &it->second;
  return ListInto(pathNameCache, [](EntryList& names, ByteView key, ByteView value) {
    names.Add(key.str(), codec::TypeNil, value.present(), std::nullopt);
  });
}

Result<int64_t> State::CurrentBucketKeyCount() {
  int64_t count = 0;
  Status st = DB->View([&](pagestore::Tx& tx) -> Status {
    auto n = CurrentBucketKeyCountInTx(tx);
    if (!n.ok()) return n.status();
    count = *n;
    return Status::OK();
  });
  if (!st.ok()) return st;
  return count;
}

Result<int64_t> State::CurrentBucketKeyCountInTx(pagestore::Tx& tx) {
  if (auto it = pathCountCache.find(path_); it != pathCountCache.end()) return it->second;
  auto bucket = CurrentBucket(tx);
  if (!bucket) return DamageOr(tx, ErrBucketGone());
  auto cursor = bucket->Cursor();
  int64_t count = 0;
  for (auto kv = cursor.First(); kv.first.present(); kv = cursor.Next()) ++count;
  if (!tx.err().ok()) return tx.err();  // not cached
  pathCountCache.emplace(path_, count);
  return count;
}

Result<std::string> State::GetValue(const std::string& key) {
  std::string text = "nil";
  Status st = DB->View([&](pagestore::Tx& tx) -> Status {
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

Result<pagestore::CheckReport> State::CheckFile(size_t maxProblems) {
  return pagestore::Check(*DB, maxProblems);
}

pagestore::Stats State::DbStats() const { return DB->Stats(); }

Result<pagestore::BucketStats> State::BucketStats() {
  pagestore::BucketStats stats;
  Status st = DB->View([&](pagestore::Tx& tx) -> Status {
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    stats = bucket->Stats();
    return Status::OK();
  });
  if (!st.ok()) return st;
  return stats;
}

}  // namespace vorn::explorer
