// The file made beside its target, POSIX: created, removed and renamed
// through its folder's descriptor; removed by the signals that end the
// process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "base/hex.h"
#include "pagestore/temp_file.h"

namespace vorn::pagestore {
namespace {

Status SysError(const std::string& what, int err) {
  return Status::IOError(what + ": " + std::strerror(err));
}

// The files to remove when a signal ends the process: a fixed table that
// the handler reads without locks. A slot is taken by moving its folder
// from -1 to -2, filled, then published with the folder's descriptor.
struct RemovalSlot {
  std::atomic<int> folder{-1};
  char name[32] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kRemovalSlots = 32;  // files being made at once
RemovalSlot g_removals[kRemovalSlots];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kEndingCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);
struct sigaction g_before[kEndingCount];
volatile sig_atomic_t g_passedOn[kEndingCount];

int EndingIndex(int sig) {
  for (int i = 0; i < kEndingCount; ++i) {
    if (kEndingSignals[i] == sig) return i;
  }
  return 0;
}

// Async-signal-safe: unlinkat, sigaction and raise. The signal then does
// what it did before: the handler that was there runs, or the default
// ends the process. Met a second time (a handler before ours put ours
// back), the default is taken.
void OnEndingSignal(int sig) {
  const int savedErrno = errno;
  for (RemovalSlot& slot : g_removals) {
    const int folder = slot.folder.load(std::memory_order_acquire);
    if (folder >= 0) (void)::unlinkat(folder, slot.name, 0);
  }
  const int i = EndingIndex(sig);
  if (g_passedOn[i]) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
  } else {
    g_passedOn[i] = 1;
    ::sigaction(sig, &g_before[i], nullptr);
  }
  ::raise(sig);  // delivered once this handler returns
  errno = savedErrno;
}

// Ours in front of whatever handles the signals now (the terminal's
// restorer may have come and gone since); an ignored signal stays ignored.
void InstallRemovalHandlers() {
  struct sigaction ours {};
  ours.sa_handler = OnEndingSignal;
  sigemptyset(&ours.sa_mask);
  for (int i = 0; i < kEndingCount; ++i) {
    struct sigaction now {};
    if (::sigaction(kEndingSignals[i], nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_IGN || now.sa_handler == OnEndingSignal) continue;
    g_before[i] = now;
    g_passedOn[i] = 0;
    ::sigaction(kEndingSignals[i], &ours, nullptr);
  }
}

int TakeRemovalSlot(int folder, const std::string& name) {
  if (name.size() >= sizeof(RemovalSlot::name)) return -1;
  for (int i = 0; i < kRemovalSlots; ++i) {
    int expected = -1;
    if (!g_removals[i].folder.compare_exchange_strong(expected, -2)) continue;
    std::memcpy(g_removals[i].name, name.c_str(), name.size() + 1);
    g_removals[i].folder.store(folder, std::memory_order_release);
    InstallRemovalHandlers();
    return i;
  }
  return -1;  // more files at once than slots: this one is not removed by a signal
}

void ReleaseRemovalSlot(int i) {
  if (i >= 0) g_removals[i].folder.store(-1, std::memory_order_release);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ShortName() {
  std::random_device random;
  std::string name = ".vorn-";
  AppendHexDigits(name, random(), 8);
  return name + ".tmp";
}

int Fd(intptr_t h) { return static_cast<int>(h); }

}  // namespace

Result<PathKind> KindOfPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      // A link that leads nowhere is still a name in the way.
      struct stat link;
      return ::lstat(path.c_str(), &link) == 0 ? PathKind::Other : PathKind::Missing;
    }
    return SysError("stat " + path, errno);
  }
  return S_ISREG(st.st_mode) ? PathKind::Regular : PathKind::Other;
}

Result<std::unique_ptr<TempFile>> TempFile::Create(const std::string& target) {
  // Past a file-size limit a write then fails (EFBIG) and is reported,
  // instead of the signal ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  auto t = std::unique_ptr<TempFile>(new TempFile());
  t->target_ = target;
  t->base_ = BaseOf(target);
  const std::string folder = FolderOf(target);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SysError("create " + target, errno);  // its folder cannot be opened
  t->folder_ = fd;
  t->folderPath_ = folder == "/" ? "" : folder;
  if (Status s = t->Open(); !s.ok()) return s;
  return t;
}

Status TempFile::Open() {
  name_ = ShortName();
  path_ = folderPath_ + "/" + name_;
  gone_ = true;  // nothing to remove until it is made
  // The ending signals wait while the file is made and entered in the
  // table, so that none comes between the two and leaves it behind.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : kEndingSignals) sigaddset(&ending, sig);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  int fd;
  do {
    fd = ::openat(Fd(folder_), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                  0600);
  } while (fd < 0 && errno == EINTR);
  const int openErrno = errno;
  if (fd >= 0) slot_ = TakeRemovalSlot(Fd(folder_), name_);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) return SysError("create " + path_, openErrno);
  file_ = std::make_unique<File>(fd);
  gone_ = false;
  // The umask may have taken bits away (never added any): exactly 0600.
  if (::fchmod(fd, 0600) != 0) return SysError("chmod", errno);
  return Status::OK();
}

void TempFile::Remove() {
  file_.reset();
  if (!gone_) (void)::unlinkat(Fd(folder_), name_.c_str(), 0);
  gone_ = true;
  ReleaseRemovalSlot(slot_);
  slot_ = -1;
}

TempFile::~TempFile() {
  Remove();
  if (folder_ >= 0) ::close(Fd(folder_));
}

Status TempFile::Publish(bool replace) {
  if (Status s = Finish(); !s.ok()) return s;
  const int dir = Fd(folder_);
  const char* from = name_.c_str();
  const char* to = base_.c_str();
  if (replace) {
    if (::renameat(dir, from, dir, to) != 0)
      return SysError("rename " + path_ + " to " + target_, errno);
  } else if (::linkat(dir, from, dir, to, 0) == 0) {
    // The second name was made only if the target did not exist.
    (void)::unlinkat(dir, from, 0);
  } else if (errno == EEXIST) {
    return SysError(target_, EEXIST);
  } else {
    // A file system without hard links: look, then rename (not atomic).
    struct stat st;
    if (::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return SysError(target_, EEXIST);
    if (::renameat(dir, from, dir, to) != 0)
      return SysError("rename " + path_ + " to " + target_, errno);
  }
  gone_ = true;
  ReleaseRemovalSlot(slot_);
  slot_ = -1;
  // The rename is durable once the folder is flushed; some file systems
  // cannot flush a folder (the data itself is flushed).
  if (::fsync(dir) != 0 && errno != EINVAL && errno != EROFS) {
    return SysError("sync folder", errno);
  }
  return Status::OK();
}

}  // namespace vorn::pagestore
