// The file made beside its target, Windows: opened so that it can be
// deleted while open, and deleted by a console's Ctrl-C, Ctrl-Break or
// close (the deletion takes effect as the process ends and its handles
// close).
#include "base/hex.h"
#include "base/windows_text.h"

#include <mutex>
#include <random>

#include "pagestore/temp_file.h"

namespace vorn::pagestore {
namespace {

Status SysError(const std::string& what, DWORD err) {
  return Status::IOError(what + ": " + windows::SystemMessage(err));
}

// The files to delete when the console ends the process; the handler runs
// on a thread of its own, so a lock suffices.
std::mutex g_lock;
constexpr int kRemovalSlots = 32;
std::wstring g_removals[kRemovalSlots];

BOOL WINAPI OnConsoleEnd(DWORD) {
  std::lock_guard hold(g_lock);
  for (std::wstring& path : g_removals) {
    if (!path.empty()) (void)::DeleteFileW(path.c_str());
  }
  return FALSE;  // the default then ends the process
}

int TakeRemovalSlot(const std::string& path) {
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(OnConsoleEnd, TRUE); });
  std::lock_guard hold(g_lock);
  for (int i = 0; i < kRemovalSlots; ++i) {
    if (!g_removals[i].empty()) continue;
    g_removals[i] = windows::Utf8ToWide(path);
    return i;
  }
  return -1;
}

void ReleaseRemovalSlot(int i) {
  if (i < 0) return;
  std::lock_guard hold(g_lock);
  g_removals[i].clear();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string ShortName() {
  std::random_device random;
  std::string name = ".vorn-";
  AppendHexDigits(name, random(), 8);
  return name + ".tmp";
}

}  // namespace

Result<PathKind> KindOfPath(const std::string& path) {
  HANDLE h = ::CreateFileW(windows::Utf8ToWide(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return PathKind::Missing;
    return SysError("open " + path, err);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  const bool known = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (!disk || !known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return PathKind::Other;
  return PathKind::Regular;
}

Result<std::unique_ptr<TempFile>> TempFile::Create(const std::string& target) {
  auto t = std::unique_ptr<TempFile>(new TempFile());
  t->target_ = target;
  t->folderPath_ = FolderOf(target);
  if (Status s = t->Open(); !s.ok()) return s;
  return t;
}

Status TempFile::Open() {
  name_ = ShortName();
  path_ = folderPath_ + name_;
  gone_ = true;
  HANDLE h = ::CreateFileW(windows::Utf8ToWide(path_).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  // Named by its target, as the user gave it: the temporary name is ours.
  if (h == INVALID_HANDLE_VALUE) return SysError("create " + target_, ::GetLastError());
  file_ = std::make_unique<File>(reinterpret_cast<intptr_t>(h));
  gone_ = false;
  slot_ = TakeRemovalSlot(path_);
  return Status::OK();
}

void TempFile::Remove() {
  file_.reset();  // closed before it is deleted
  if (!gone_) (void)::DeleteFileW(windows::Utf8ToWide(path_).c_str());
  gone_ = true;
  ReleaseRemovalSlot(slot_);
  slot_ = -1;
}

TempFile::~TempFile() { Remove(); }

Status TempFile::Publish(bool replace) {
  if (Status s = Finish(); !s.ok()) return s;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!::MoveFileExW(windows::Utf8ToWide(path_).c_str(), windows::Utf8ToWide(target_).c_str(),
                     flags)) {
    return SysError("rename " + path_ + " to " + target_, ::GetLastError());
  }
  gone_ = true;
  ReleaseRemovalSlot(slot_);
  slot_ = -1;
  return Status::OK();
}

}  // namespace vorn::pagestore
