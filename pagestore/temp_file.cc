// What the temporary file does alike on every system; making, removing and
// renaming it through its folder sit in the per-system sources.
#include "pagestore/temp_file.h"

namespace vorn::pagestore {

Status TempFile::Finish() {
  if (file_ == nullptr) return Status::OK();
  Status s = file_->Sync();
  const Status closed = file_->Close();
  file_.reset();
  return s.ok() ? closed : s;
}

Status TempFile::Recreate() {
  Remove();
  return Open();
}

}  // namespace vorn::pagestore
