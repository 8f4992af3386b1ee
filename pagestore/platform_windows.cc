// Windows implementation of the store's platform layer. The handle is a
// Win32 HANDLE kept in File's intptr_t; paths arrive as UTF-8.
#include "base/windows_text.h"

#include <algorithm>
#include <thread>

#include "pagestore/errors.h"
#include "pagestore/platform.h"

namespace vorn::pagestore {
namespace {

Status SysError(const char* what, DWORD err) {
  return Status::IOError(std::string(what) + ": " + windows::SystemMessage(err));
}

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

const intptr_t kInvalid = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

// The lock covers one byte at the very last offset, beyond any real file
// content, so locking never gets in the way of reading or writing data.
OVERLAPPED LockRange() {
  OVERLAPPED ov{};
  ov.Offset = 0xFFFFFFFF;
  ov.OffsetHigh = 0xFFFFFFFF;
  return ov;
}

constexpr DWORD flagLockFailImmediately = 1;  // LOCKFILE_FAIL_IMMEDIATELY
constexpr DWORD flagLockExclusive = 2;        // LOCKFILE_EXCLUSIVE_LOCK
constexpr DWORD errLockViolation = 33;        // ERROR_LOCK_VIOLATION

OVERLAPPED At(int64_t off) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(off));
  ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(off) >> 32);
  return ov;
}

// One ReadFile/WriteFile moves at most 4 GiB - 1; larger requests loop.
constexpr size_t kMaxChunk = 1u << 30;

}  // namespace

File::~File() {
  if (is_open()) ::CloseHandle(H(handle_));
}

bool File::is_open() const { return handle_ != kInvalid && handle_ != 0; }

Result<int64_t> File::Size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(H(handle_), &size)) return SysError("GetFileSizeEx", ::GetLastError());
  return static_cast<int64_t>(size.QuadPart);
}

Result<size_t> File::ReadAt(uint8_t* buf, size_t n, int64_t off) {
  size_t done = 0;
  while (done < n) {
    OVERLAPPED ov = At(off + static_cast<int64_t>(done));
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxChunk));
    if (!::ReadFile(H(handle_), buf + done, want, &got, &ov)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return SysError("read", err);
    }
    if (got == 0) break;  // end of file
    done += got;
  }
  return done;
}

Status File::WriteAt(const uint8_t* buf, size_t n, int64_t off) {
  size_t done = 0;
  while (done < n) {
    OVERLAPPED ov = At(off + static_cast<int64_t>(done));
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxChunk));
    if (!::WriteFile(H(handle_), buf + done, want, &put, &ov)) {
      return SysError("write", ::GetLastError());
    }
    done += put;
  }
  return Status::OK();
}

Status File::Sync() {
  if (!::FlushFileBuffers(H(handle_))) return SysError("sync", ::GetLastError());
  return Status::OK();
}

Status File::Close() {
  if (!is_open()) return Status::OK();
  HANDLE h = H(handle_);
  handle_ = kInvalid;
  if (!::CloseHandle(h)) return SysError("close", ::GetLastError());
  return Status::OK();
}

Result<bool> File::TryLock(bool exclusive) {
  const DWORD flags = flagLockFailImmediately | (exclusive ? flagLockExclusive : 0);
  OVERLAPPED ov = LockRange();
  if (::LockFileEx(H(handle_), flags, 0, 1, 0, &ov)) return true;
  const DWORD err = ::GetLastError();
  if (err == errLockViolation) return false;
  return SysError("LockFileEx", err);
}

// The sharing flags let the controller go on reading, writing, renaming and
// deleting its own file while the shell has it open: only the byte-range
// lock keeps a writer and the readers apart. A read-only store asks for read
// access alone, so a file the user may only read still opens.
Result<std::unique_ptr<File>> OpenFile(const std::string& path, bool read_only) {
  const DWORD access = read_only ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = ::CreateFileW(windows::Utf8ToWide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // Windows refuses to open a directory as a file with "access denied";
    // it is no database, as on POSIX.
    const DWORD attributes = ::GetFileAttributesW(windows::Utf8ToWide(path).c_str());
    if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return ErrNotRegularFile();
    }
    std::string text = "open " + path + ": " + windows::SystemMessage(err);
    // A path that leads nowhere is the caller's to correct, not a failure
    // of the system.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      return Status::NotFound(std::move(text));
    }
    return Status::IOError(std::move(text));
  }
  auto file = std::make_unique<File>(reinterpret_cast<intptr_t>(h));
  // NUL, CON, COM1 and named pipes open like files; only a file on a disk
  // holds a database. Nothing has been read or written yet.
  if (::GetFileType(h) != FILE_TYPE_DISK) return ErrNotRegularFile();
  return file;
}

Result<bool> File::SameFileAs(File& other) {
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!::GetFileInformationByHandle(H(handle_), &a) ||
      !::GetFileInformationByHandle(H(other.handle_), &b)) {
    return SysError("GetFileInformationByHandle", ::GetLastError());
  }
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Windows refuses a read-only mapping longer than the file, so the view
// covers min(size, file length). The store checks every page against the
// file's real length, so it never looks past the view.
Result<Mapping> MapReadOnly(File& file, size_t size) {
  auto length = file.Size();
  if (!length.ok()) return length.status();
  const uint64_t n = std::min<uint64_t>(size, static_cast<uint64_t>(*length));
  HANDLE mapping =
      ::CreateFileMappingW(H(file.handle()), nullptr, PAGE_READONLY, static_cast<DWORD>(n >> 32),
                           static_cast<DWORD>(n), nullptr);
  if (mapping == nullptr) return SysError("CreateFileMapping", ::GetLastError());
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(n));
  if (view == nullptr) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(mapping);
    return SysError("MapViewOfFile", err);
  }
  // The view keeps the mapping object alive; its handle is not needed.
  if (!::CloseHandle(mapping)) {
    const DWORD err = ::GetLastError();
    ::UnmapViewOfFile(view);
    return SysError("CloseHandle", err);
  }
  return Mapping{static_cast<const uint8_t*>(view), static_cast<size_t>(n), -1};
}

Status Unmap(Mapping& mapping) {
  if (mapping.data == nullptr) return Status::OK();
  if (!::UnmapViewOfFile(mapping.data)) return SysError("UnmapViewOfFile", ::GetLastError());
  mapping = Mapping{};
  return Status::OK();
}

// Windows refuses to shorten a file that is mapped (ERROR_USER_MAPPED_FILE),
// so the fault this counts on POSIX cannot come from a shrinking file here.
// A view can still fail to be read in (EXCEPTION_IN_PAGE_ERROR, for a file
// on a network share that goes away); that is not caught: putting zeroed
// memory in place of a view means unmapping it and allocating at the same
// address from inside the exception handler, where another thread may take
// the range first.
uint64_t MappingFaults(const Mapping&) { return 0; }

// Large pages need a privilege users do not hold: the memory stays as it is.
void AdviseLargePages(void*, size_t) {}

void PrefetchMapped(const Mapping& mapping, size_t offset, size_t length) {
  if (mapping.data == nullptr || offset >= mapping.size) return;
  WIN32_MEMORY_RANGE_ENTRY range;
  range.VirtualAddress = const_cast<uint8_t*>(mapping.data) + offset;
  range.NumberOfBytes = std::min(length, mapping.size - offset);
  (void)::PrefetchVirtualMemory(::GetCurrentProcess(), 1, &range, 0);
}

int OsPageSize() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return static_cast<int>(info.dwPageSize);
}

void SleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace vorn::pagestore
