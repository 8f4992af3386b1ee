// A file the program writes for the user (a backup, an export): made under
// a temporary name beside its target (pagestore/temp_file.h), owner-only,
// flushed, and given the target's name only when whole; removed on every
// other way out, the signals that end the process included. The database
// itself is never a target, nor anything that is not a regular file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/db.h"
#include "pagestore/temp_file.h"

namespace vorn::explorer {

class NewFile {
 public:
  // Refuses, before anything is written, a target that is the open
  // database (by file identity, whatever name or link reaches it), an
  // existing target that is not a regular file (a device, a folder, a link
  // to either), even with `replace`, an existing target unless `replace`,
  // and an empty name; then creates the temporary file.
  static Result<std::unique_ptr<NewFile>> Create(const pagestore::DB& db, const std::string& target,
                                                 bool replace);
  // The same for a program run with no database open.
  static Result<std::unique_ptr<NewFile>> CreateApart(const std::string& target, bool replace);
  // The temporary file is removed unless it was published.
  ~NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  Status WriteAt(ByteView bytes, uint64_t offset);
  // At the end of what was written so far.
  Status Append(std::string_view bytes);
  // Throws away what was written (a live read starts again).
  Status Restart();
  // Flushes to stable storage and closes; the file is then complete under
  // its temporary name, which temporaryPath() gives (to check it).
  Status Finish();
  // Gives the finished file the target's name.
  Status Publish();

  const std::string& temporaryPath() const { return file_->path(); }
  const std::string& target() const { return target_; }
  uint64_t size() const { return size_; }

 private:
  NewFile(std::string target, std::unique_ptr<pagestore::TempFile> file, bool replace)
      : target_(std::move(target)), file_(std::move(file)), replace_(replace) {}

  std::string target_;
  std::unique_ptr<pagestore::TempFile> file_;
  bool replace_ = false;
  uint64_t size_ = 0;
};

}  // namespace vorn::explorer
