#include "explorer/backup.h"

#include <memory>

#include "pagestore/compact.h"
#include "explorer/new_file.h"
#include "pagestore/tx.h"

namespace vorn::explorer {

namespace {

// Writes the state into the new file; on a live store each try starts the
// file afresh.
Result<BackupResult> CopyInto(pagestore::DB& db, NewFile& file, bool compact) {
  BackupResult result;
  bool again = false;
  Status copied = db.View([&](pagestore::Tx& tx) -> Status {
    if (again) {
      if (Status s = file.Restart(); !s.ok()) return s;
    }
    again = true;
    auto writeAt = [&](ByteView bytes, uint64_t offset) { return file.WriteAt(bytes, offset); };
    Status s = compact
                   ? pagestore::WriteCompacted(tx, writeAt)
                   : tx.CopyState([&](ByteView chunk) { return file.WriteAt(chunk, file.size()); });
    result.txid = tx.ID();
    return s;
  });
  if (!copied.ok()) return copied;
  if (Status s = file.Finish(); !s.ok()) return s;
  result.bytes = file.size();
  return result;
}

// The check that could not run, as its one problem.
void CheckDidNotRun(BackupResult& result, const std::string& why) {
  result.checkRan = false;
  result.check = pagestore::CheckReport{};
  result.check.problems.push_back({Status::IOError(why), {}, false});
  result.check.problemCount = 1;
}

// The check of the copy as the store reads it back from disk.
void CheckCopy(const std::string& path, size_t maxProblems, BackupResult& result) {
  pagestore::Options options;
  options.Timeout = 1'000'000'000;  // no one else knows the file
  auto copy = pagestore::DB::Open(path, options);
  if (!copy.ok())
    return CheckDidNotRun(result, "the copy does not open: " + copy.status().message());
  auto report = pagestore::Check(**copy, maxProblems);
  (void)(*copy)->Close();  // before the rename, which Windows refuses on an open file
  if (!report.ok())
    return CheckDidNotRun(result, "the copy cannot be checked: " + report.status().message());
  result.check = std::move(*report);
}

}  // namespace

Result<BackupResult> WriteBackup(pagestore::DB& db, const std::string& target,
                                 const BackupOptions& options) {
  auto file = NewFile::Create(db, target, options.replace);
  if (!file.ok()) return file.status();
  auto result = CopyInto(db, **file, options.compact);
  if (!result.ok()) return result;
  CheckCopy((*file)->temporaryPath(), options.maxProblems, *result);
  if (Status s = (*file)->Publish(); !s.ok()) return s;
  return result;
}

}  // namespace vorn::explorer
