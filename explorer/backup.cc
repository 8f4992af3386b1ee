#include "explorer/backup.h"

#include <algorithm>
#include <memory>
#include <random>

#include "pagestore/compact.h"
#include "pagestore/platform.h"
#include "pagestore/tx.h"

namespace vorn::explorer {

namespace {

// A name beside the target that no one else uses: the copy is written
// there and renamed only once it is whole.
std::string TemporaryNameFor(const std::string& target) {
  static const char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string name = target + ".";
  for (int i = 0; i < 8; ++i) name += kHex[random() & 0xF];
  return name + ".tmp";
}

Status RefuseTarget(pagestore::DB& db, const std::string& target, bool replace) {
  if (target.empty()) return Status::InvalidArgument("backup needs a file name");
  auto own = db.IsOwnFile(target);
  if (!own.ok()) return own.status();
  if (*own) return Status::InvalidArgument(target + " is the open database");
  if (!replace && pagestore::OpenFile(target, /*read_only=*/true).ok()) {
    return Status::InvalidArgument(target + " exists (--force replaces it)");
  }
  return Status::OK();
}

// Writes the state into a new file at path; on a live store each try
// starts the file afresh. `created`: whether a file was made at path.
Result<BackupResult> CopyInto(pagestore::DB& db, const std::string& path, bool compact,
                              bool& created) {
  BackupResult result;
  Status copied = db.View([&](pagestore::Tx& tx) -> Status {
    if (created) {
      if (Status s = pagestore::RemoveFile(path); !s.ok()) return s;
    }
    auto file = pagestore::CreateNewFile(path);
    if (!file.ok()) return file.status();
    created = true;
    uint64_t written = 0;
    auto writeAt = [&](ByteView bytes, uint64_t offset) {
      written = std::max(written, offset + bytes.size());
      return (*file)->WriteAt(bytes.data(), bytes.size(), static_cast<int64_t>(offset));
    };
    Status s = compact ? pagestore::WriteCompacted(tx, writeAt)
                       : tx.CopyState([&](ByteView chunk) { return writeAt(chunk, written); });
    if (s.ok()) s = (*file)->Sync();
    const Status closed = (*file)->Close();
    if (s.ok()) s = closed;
    result.txid = tx.ID();
    result.bytes = written;
    return s;
  });
  if (!copied.ok()) return copied;
  return result;
}

// The check that could not run, as its one problem.
void CheckDidNotRun(BackupResult& result, const std::string& why) {
  result.checkRan = false;
  result.check = pagestore::CheckReport{};
  result.check.problems.push_back({why, {}, false});
  result.check.problemCount = 1;
}

// The check of the copy as the store reads it back from disk.
void CheckCopy(const std::string& path, size_t maxProblems, BackupResult& result) {
  pagestore::Options options;
  options.Timeout = 1'000'000'000;  // no one else knows the file
  auto copy = pagestore::DB::Open(path, options);
  if (!copy.ok()) return CheckDidNotRun(result, "the copy does not open: " + copy.status().message());
  auto report = pagestore::Check(**copy, maxProblems);
  (void)(*copy)->Close();  // before the rename, which Windows refuses on an open file
  if (!report.ok()) return CheckDidNotRun(result, "the copy cannot be checked: " + report.status().message());
  result.check = std::move(*report);
}

}  // namespace

Result<BackupResult> WriteBackup(pagestore::DB& db, const std::string& target,
                                 const BackupOptions& options) {
  if (Status s = RefuseTarget(db, target, options.replace); !s.ok()) return s;
  const std::string temporary = TemporaryNameFor(target);
  bool created = false;
  auto result = CopyInto(db, temporary, options.compact, created);
  if (result.ok()) {
    CheckCopy(temporary, options.maxProblems, *result);
    if (Status s = pagestore::PublishFile(temporary, target, options.replace); !s.ok()) {
      result = s;
    }
  }
  // Nothing half-written stays behind.
  if (!result.ok() && created) (void)pagestore::RemoveFile(temporary);
  return result;
}

}  // namespace vorn::explorer
