// A file the program writes for the user (a backup, an export): made under
// a temporary name beside its target, owner-only, flushed, and given the
// target's name only when whole. The database itself is never a target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_view.h"
#include "base/status.h"
#include "pagestore/db.h"
#include "pagestore/platform.h"

namespace vorn::explorer {

class NewFile {
 public:
  // Refuses a target that is the open database (by file identity, whatever
  // name or link reaches it), an existing target unless `replace`, and an
  // empty name; then creates the temporary file.
  static Result<std::unique_ptr<NewFile>> Create(const pagestore::DB& db, const std::string& target,
                                                 bool replace);
  // The same for a program run with no database open.
  static Result<std::unique_ptr<NewFile>> CreateApart(const std::string& target, bool replace);
  // Removes the temporary file unless it was published.
  ~NewFile();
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

  const std::string& temporaryPath() const { return temporary_; }
  const std::string& target() const { return target_; }
  uint64_t size() const { return size_; }

 private:
  NewFile(std::string target, std::string temporary, bool replace)
      : target_(std::move(target)), temporary_(std::move(temporary)), replace_(replace) {}

  std::string target_;
  std::string temporary_;
  bool replace_ = false;
  bool published_ = false;
  std::unique_ptr<pagestore::File> file_;
  uint64_t size_ = 0;
};

}  // namespace vorn::explorer
