// POSIX (Linux) implementation of the store's platform layer.
#include <fcntl.h>
#include <sys/file.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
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
  if (fd < 0) {
    std::string text = "open " + path + ": " + std::strerror(errno);
    // A path that leads nowhere is the caller's to correct, not a failure
    // of the system.
    if (errno == ENOENT || errno == ENOTDIR) return Status::NotFound(std::move(text));
    return Status::IOError(std::move(text));
  }
  auto file = std::make_unique<File>(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return SysError("stat", errno);
  if (!S_ISREG(st.st_mode) || OnKernelFileSystem(fd)) return ErrNotRegularFile();
  // Back to ordinary blocking reads and writes for the regular file.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    return SysError("fcntl", errno);
  return file;
}

Result<bool> File::SameFileAs(File& other) {
  struct stat a, b;
  if (::fstat(Fd(handle_), &a) != 0 || ::fstat(Fd(other.handle_), &b) != 0) {
    return SysError("stat", errno);
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// --- Faults in a mapping whose file shrank ---------------------------------
//
// Reading a mapped page past the end of a file raises SIGBUS. The handler
// below looks the faulting address up among the store's mappings and, when
// it lies in one, maps zero-filled anonymous pages over the rest of that
// mapping (MAP_FIXED), counts the fault and returns: the read is repeated,
// yields zeros, and the transaction sees the count change. A fault anywhere
// else goes to the handler that was installed before ours.
//
// The handler is async-signal-safe: it reads lock-free atomics of a fixed
// table, calls mmap and (when chaining to the default) sigaction, and
// touches nothing else.
namespace {

struct GuardSlot {
  std::atomic<bool> taken{false};
  // [begin, end) of a live mapping; begin is 0 when the slot covers nothing.
  // Published end first and withdrawn begin first, so that a handler that
  // reads a non-zero begin also reads its end.
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<uint64_t> faults{0};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free &&
              std::atomic<uint64_t>::is_always_lock_free);

constexpr int kGuardSlots = 64;  // open stores at once in one process
GuardSlot g_slots[kGuardSlots];
struct sigaction g_previous;  // written once, before our handler is installed
uintptr_t g_page_mask = 0;

void ChainToPrevious(int sig, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(sig, info, context);
    return;
  }
  if (g_previous.sa_handler == SIG_DFL || g_previous.sa_handler == SIG_IGN) {
    // Back to the default action; returning repeats the faulting access,
    // which then ends the process as it would have without us.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    return;
  }
  g_previous.sa_handler(sig);
}

void OnBusError(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardSlot& slot : g_slots) {
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || addr < begin) continue;
    const uintptr_t end = slot.end.load(std::memory_order_acquire);
    if (addr >= end) continue;
    const uintptr_t from = addr & ~g_page_mask;
    void* p = ::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED) break;
    slot.faults.fetch_add(1, std::memory_order_acq_rel);
    errno = saved_errno;
    return;
  }
  errno = saved_errno;
  ChainToPrevious(sig, info, context);
}

void InstallBusErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_page_mask = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1;
    struct sigaction act {};
    act.sa_sigaction = OnBusError;
    act.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&act.sa_mask);
    ::sigaction(SIGBUS, &act, &g_previous);
  });
}

int TakeGuardSlot(const void* data, size_t size) {
  InstallBusErrorHandler();
  for (int i = 0; i < kGuardSlots; ++i) {
    GuardSlot& slot = g_slots[i];
    if (slot.taken.exchange(true)) continue;
    slot.faults.store(0, std::memory_order_relaxed);
    slot.end.store(reinterpret_cast<uintptr_t>(data) + size, std::memory_order_release);
    slot.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
    return i;
  }
  return -1;  // more live mappings than slots: this one is not guarded
}

void ReleaseGuardSlot(int i) {
  if (i < 0) return;
  g_slots[i].begin.store(0, std::memory_order_release);
  g_slots[i].end.store(0, std::memory_order_release);
  g_slots[i].taken.store(false, std::memory_order_release);
}

}  // namespace

Result<Mapping> MapReadOnly(File& file, size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, Fd(file.handle()), 0);
  if (p == MAP_FAILED) return SysError("mmap", errno);
  return Mapping{static_cast<const uint8_t*>(p), size, TakeGuardSlot(p, size)};
}

Status Unmap(Mapping& mapping) {
  if (mapping.data == nullptr) return Status::OK();
  // Withdrawn first: once unmapped, the range may be handed to anyone.
  ReleaseGuardSlot(mapping.guard);
  mapping.guard = -1;
  if (::munmap(const_cast<uint8_t*>(mapping.data), mapping.size) != 0) {
    return SysError("munmap", errno);
  }
  mapping = Mapping{};
  return Status::OK();
}

uint64_t MappingFaults(const Mapping& mapping) {
  if (mapping.guard < 0) return 0;
  return g_slots[mapping.guard].faults.load(std::memory_order_acquire);
}

void PrefetchMapped(const Mapping& mapping, size_t offset, size_t length) {
  if (mapping.data == nullptr || offset >= mapping.size) return;
  length = std::min(length, mapping.size - offset);
  // madvise wants a page-aligned start.
  const auto os_page = static_cast<size_t>(OsPageSize());
  const size_t start = offset / os_page * os_page;
  void* addr = const_cast<uint8_t*>(mapping.data) + start;
  length += offset - start;
#ifdef MADV_POPULATE_READ
  // Maps the pages as well as reading them in; a page past the end of the
  // file makes it stop with an error rather than a signal.
  if (::madvise(addr, length, MADV_POPULATE_READ) == 0) return;
#endif
  // Older kernels: read ahead at least; the faults stay.
  (void)::madvise(addr, length, MADV_WILLNEED);
}

void AdviseLargePages(void* data, size_t length) {
#ifdef MADV_HUGEPAGE
  // madvise wants whole pages: the ones inside the range.
  const auto os_page = static_cast<uintptr_t>(OsPageSize());
  const auto from = (reinterpret_cast<uintptr_t>(data) + os_page - 1) / os_page * os_page;
  const auto to = (reinterpret_cast<uintptr_t>(data) + length) / os_page * os_page;
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)length;
#endif
}

int OsPageSize() { return static_cast<int>(::sysconf(_SC_PAGESIZE)); }

void SleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace vorn::pagestore
