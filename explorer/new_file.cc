#include "explorer/new_file.h"

#include <algorithm>

#include "pagestore/errors.h"

namespace vorn::explorer {

Result<std::unique_ptr<NewFile>> NewFile::Create(const pagestore::DB& db, const std::string& target,
                                                 bool replace) {
  if (target.empty()) return Status::InvalidArgument("a file name is needed");
  auto own = db.IsOwnFile(target);
  if (!own.ok()) return own.status();
  if (*own) return Status::InvalidArgument(target + " is the open database");
  return CreateApart(target, replace);
}

Result<std::unique_ptr<NewFile>> NewFile::CreateApart(const std::string& target, bool replace) {
  if (target.empty()) return Status::InvalidArgument("a file name is needed");
  auto kind = pagestore::KindOfPath(target);
  if (!kind.ok()) return kind.status();
  // Replacing a device or a link to one would put a regular file in its
  // place (or, without --force, be refused only after the whole copy).
  if (*kind == pagestore::PathKind::Other) {
    return Status::InvalidArgument(target + ": " + pagestore::ErrNotRegularFile().message());
  }
  if (!replace && *kind == pagestore::PathKind::Regular) {
    return Status::InvalidArgument(target + " exists (--force replaces it)");
  }
  auto created = pagestore::TempFile::Create(target);
  if (!created.ok()) return created.status();
  return std::unique_ptr<NewFile>(new NewFile(target, std::move(*created), replace));
}

Status NewFile::WriteAt(ByteView bytes, uint64_t offset) {
  pagestore::File* file = file_->file();
  if (file == nullptr) return Status::IOError("write " + file_->path() + ": closed");
  size_ = std::max(size_, offset + bytes.size());
  return file->WriteAt(bytes.data(), bytes.size(), static_cast<int64_t>(offset));
}

Status NewFile::Append(std::string_view bytes) {
  return WriteAt(ByteView(bytes.data(), bytes.size()), size_);
}

Status NewFile::Restart() {
  size_ = 0;
  return file_->Recreate();
}

Status NewFile::Finish() { return file_->Finish(); }

Status NewFile::Publish() { return file_->Publish(replace_); }

}  // namespace vorn::explorer
