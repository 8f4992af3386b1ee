#include "explorer/held_output.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vorn::explorer {

namespace {

constexpr size_t kPiece = size_t{1} << 20;

}  // namespace

Result<std::unique_ptr<HeldOutput>> HeldOutput::Create() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return Status::IOError("temporary folder: " + ec.message());
  // The name only places the file: it is never published.
  auto file = pagestore::TempFile::Create((folder / "export").string());
  if (!file.ok()) return file.status();
  return std::unique_ptr<HeldOutput>(new HeldOutput(std::move(*file)));
}

Status HeldOutput::Append(std::string_view bytes) {
  pagestore::File* file = file_->file();
  if (file == nullptr) return Status::IOError("write " + file_->path() + ": closed");
  Status s = file->WriteAt(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                           static_cast<int64_t>(size_));
  size_ += bytes.size();
  return s;
}

Status HeldOutput::Restart() {
  size_ = 0;
  return file_->Recreate();
}

Status HeldOutput::Replay(const std::function<void(std::string_view)>& write) {
  pagestore::File* file = file_->file();
  if (file == nullptr) return Status::IOError("read " + file_->path() + ": closed");
  std::vector<uint8_t> piece(kPiece);
  for (uint64_t at = 0; at < size_;) {
    auto got = file->ReadAt(piece.data(), piece.size(), static_cast<int64_t>(at));
    if (!got.ok()) return got.status();
    if (*got == 0) return Status::IOError("read " + file_->path() + ": ended early");
    write(std::string_view(reinterpret_cast<const char*>(piece.data()), *got));
    at += *got;
  }
  return Status::OK();
}

}  // namespace vorn::explorer
