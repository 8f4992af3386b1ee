#include "explorer/state.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/named_error.h"
#include "explorer/errors.h"
#include "explorer/piece_writer.h"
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

Status State::WriteValue(const std::string& key, const TextSink& write) {
  // A value of up to a piece is made whole first and written after the
  // read, which may then read again freely; a larger one goes out in pieces
  // as it is read (PieceWriter).
  std::string text;
  bool whole = false;
  PieceWriter out(write, "of its text");
  Status st = Read([&](pagestore::Tx& tx) -> Status {
    if (out.Started()) return out.Result();
    whole = false;
    auto bucket = CurrentBucket(tx);
    if (!bucket) return DamageOr(tx, ErrBucketGone());
    const ByteView stored = bucket->Get(ByteView::Of(key));
    if (!tx.err().ok()) return tx.err();
    auto reject = [this](const codec::Undecodable& u) { ReportUndecodable(u); };
    if (stored.size() <= kValuePiece) {
      text.clear();
      WriteValueText(
          stored, [&text](std::string_view piece) { text.append(piece); }, reject);
      whole = true;
      return Status::OK();
    }
    // A locked store's pages are never reused under the read: its pieces
    // need no copy.
    const bool live = DB->live();
    WriteValueText(
        stored,
        [&](std::string_view piece) { live ? out.Put(tx, piece) : out.PutCopied(tx, piece); },
        reject);
    return out.EndTry();
  });
  // Pieces went out and the state moved on: that ends the command, whatever
  // the reads after it came to.
  if (!out.Result().ok()) return out.Result();
  if (!st.ok()) return st;
  if (whole) write(text);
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
  std::string piece;
  PieceWriter out(write, "of its payload");
  Status st = Read([&](pagestore::Tx& tx) -> Status {
    if (out.Started()) return out.Result();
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
        return out.Fail(s);
      }
      if (!out.PutCopied(tx, piece)) break;
    }
    return out.EndTry();
  });
  if (!out.Result().ok()) return out.Result();
  return st;
}

}  // namespace vorn::explorer
