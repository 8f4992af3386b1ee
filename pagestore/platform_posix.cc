// POSIX (Linux) implementation of the store's platform layer.
#include <fcntl.h>
#include <sys/file.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "pagestore/errors.h"
#include "pagestore/platform.h"

namespace vorn::pagestore {
namespace {

Status SysError(const char* what, int err) {
  return Status::IOError(std::string(what) + ": " + std::strerror(err));
}

int Fd(intptr_t h) { return static_cast<int>(h); }

}  // namespace

File::~File() {
  if (is_open()) ::close(Fd(handle_));
}

bool File::is_open() const { return handle_ >= 0; }

Result<int64_t> File::Size() {
  struct stat st;
  if (::fstat(Fd(handle_), &st) != 0) return SysError("stat", errno);
  return static_cast<int64_t>(st.st_size);
}

Result<size_t> File::ReadAt(uint8_t* buf, size_t n, int64_t off) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(Fd(handle_), buf + done, n - done, off + static_cast<int64_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return SysError("read", errno);
    }
    if (r == 0) break;  // end of file
    done += static_cast<size_t>(r);
  }
  return done;
}

Status File::WriteAt(const uint8_t* buf, size_t n, int64_t off) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(Fd(handle_), buf + done, n - done, off + static_cast<int64_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return SysError("write", errno);
    }
    done += static_cast<size_t>(r);
  }
  return Status::OK();
}

Status File::Sync() {
  if (::fsync(Fd(handle_)) != 0) return SysError("sync", errno);
  return Status::OK();
}

Status File::Close() {
  if (!is_open()) return Status::OK();
  int fd = Fd(handle_);
  handle_ = -1;
  if (::close(fd) != 0) return SysError("close", errno);
  return Status::OK();
}

Result<bool> File::TryLock(bool exclusive) {
  int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (;;) {
    if (::flock(Fd(handle_), op) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return SysError("flock", errno);
  }
}

namespace {

// Kernel file systems whose files call themselves regular but are views of
// kernel state: reading one is not reading a database, and writing one
// (a fresh database laid out in an "empty" file) could change the system.
bool OnKernelFileSystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

// O_NONBLOCK: opening a FIFO without a writer, or some devices, would wait
// for ever; this way the open returns and the check after it refuses what is
// not a regular file. Checking the open descriptor, not the path, leaves no
// gap for the path to be swapped in between.
Result<std::unique_ptr<File>> OpenFile(const std::string& path, bool read_only) {
  int flags = (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::IOError("open " + path + ": " + std::strerror(errno));
  auto file = std::make_unique<File>(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return SysError("stat", errno);
  if (!S_ISREG(st.st_mode) || OnKernelFileSystem(fd)) return ErrNotRegularFile();
  // Back to ordinary blocking reads and writes for the regular file.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return SysError("fcntl", errno);
  return file;
}

Result<bool> File::SameFileAs(File& other) {
  struct stat a, b;
  if (::fstat(Fd(handle_), &a) != 0 || ::fstat(Fd(other.handle_), &b) != 0) {
    return SysError("stat", errno);
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<Mapping> MapReadOnly(File& file, size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, Fd(file.handle()), 0);
  if (p == MAP_FAILED) return SysError("mmap", errno);
  return Mapping{static_cast<const uint8_t*>(p), size};
}

Status Unmap(Mapping& mapping) {
  if (mapping.data == nullptr) return Status::OK();
  if (::munmap(const_cast<uint8_t*>(mapping.data), mapping.size) != 0) {
    return SysError("munmap", errno);
  }
  mapping = Mapping{};
  return Status::OK();
}

int OsPageSize() { return static_cast<int>(::sysconf(_SC_PAGESIZE)); }

void SleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace vorn::pagestore
