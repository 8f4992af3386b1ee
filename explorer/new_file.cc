#include "explorer/new_file.h"

#include <algorithm>
#include <random>

namespace vorn::explorer {

namespace {

// A name beside the target that no one else uses.
std::string TemporaryNameFor(const std::string& target) {
  static const char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string name = target + ".";
  for (int i = 0; i < 8; ++i) name += kHex[random() & 0xF];
  return name + ".tmp";
}

}  // namespace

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
  if (!replace && pagestore::OpenFile(target, /*read_only=*/true).ok()) {
    return Status::InvalidArgument(target + " exists (--force replaces it)");
  }
  auto file = std::unique_ptr<NewFile>(new NewFile(target, TemporaryNameFor(target), replace));
  auto created = pagestore::CreateNewFile(file->temporary_);
  if (!created.ok()) {
    file->published_ = true;  // nothing was made: nothing to remove
    return created.status();
  }
  file->file_ = std::move(*created);
  return file;
}

NewFile::~NewFile() {
  if (published_) return;
  file_.reset();  // closed before it is removed (Windows)
  (void)pagestore::RemoveFile(temporary_);
}

Status NewFile::WriteAt(ByteView bytes, uint64_t offset) {
  if (file_ == nullptr) return Status::IOError("write " + temporary_ + ": closed");
  size_ = std::max(size_, offset + bytes.size());
  return file_->WriteAt(bytes.data(), bytes.size(), static_cast<int64_t>(offset));
}

Status NewFile::Append(std::string_view bytes) {
  return WriteAt(ByteView(bytes.data(), bytes.size()), size_);
}

Status NewFile::Restart() {
  file_.reset();
  if (Status s = pagestore::RemoveFile(temporary_); !s.ok()) return s;
  auto created = pagestore::CreateNewFile(temporary_);
  if (!created.ok()) return created.status();
  file_ = std::move(*created);
  size_ = 0;
  return Status::OK();
}

Status NewFile::Finish() {
  if (file_ == nullptr) return Status::OK();
  Status s = file_->Sync();
  const Status closed = file_->Close();
  file_.reset();
  return s.ok() ? closed : s;
}

Status NewFile::Publish() {
  if (Status s = Finish(); !s.ok()) return s;
  if (Status s = pagestore::PublishFile(temporary_, target_, replace_); !s.ok()) return s;
  published_ = true;
  return Status::OK();
}

}  // namespace vorn::explorer
