// POSIX side of the console: raw descriptor writes, local time, terminal test.
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "console/platform.h"

namespace vorn::console::platform {

bool WriteAll(NativeHandle fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // refused, or no progress possible
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void WriteAll(Stream stream, std::string_view text) {
  (void)WriteAll(stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO, text);
}

LocalTime NowLocal() {
  LocalTime lt;
  time_t now = ::time(nullptr);
  ::localtime_r(&now, &lt.tm);
  lt.utc_offset_seconds = lt.tm.tm_gmtoff;
  return lt;
}

void ReopenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself: the ones below it are open.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void WidenOutputPipe() {
#ifdef F_SETPIPE_SZ
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  constexpr int kWanted = 1 << 20;  // the most an unprivileged process may ask
  if (::fcntl(STDOUT_FILENO, F_GETPIPE_SZ) < kWanted) {
    (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kWanted);
  }
#endif
}

namespace {
struct sigaction g_saved_pipe_action;
}  // namespace

std::FILE* StartPager(const std::string& command) {
  // A pager that quits early closes the pipe: the next write fails with
  // EPIPE instead of a signal ending the shell.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &g_saved_pipe_action);
  std::FILE* pager = ::popen(command.c_str(), "w");
  if (pager == nullptr) ::sigaction(SIGPIPE, &g_saved_pipe_action, nullptr);
  return pager;
}

int FinishPager(std::FILE* pager) {
  const int status = ::pclose(pager);
  ::sigaction(SIGPIPE, &g_saved_pipe_action, nullptr);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

bool StdoutIsConsole() { return ::isatty(STDOUT_FILENO) == 1; }
int OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseDescriptor(int fd) { ::close(fd); }

int OpenRegularFile(const std::string& path, OpenFor how) {
  // Looked at before opening: opening a FIFO for writing fails or waits
  // for a reader, and opening a device may act on it.
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) return kNotRegularFile;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (how == OpenFor::kReading) flags |= O_RDONLY;
  if (how == OpenFor::kAppending) flags |= O_WRONLY | O_CREAT | O_APPEND;
  if (how == OpenFor::kReplacing) flags |= O_WRONLY | O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // The path may have been replaced between the look and the open.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return kNotRegularFile;
  }
  return fd;
}

bool ReadTail(int fd, size_t max_bytes, std::string& out, bool& cut) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  cut = size > max_bytes;
  if (cut && ::lseek(fd, static_cast<off_t>(size - max_bytes), SEEK_SET) < 0) return false;
  // Bounded even when the file grows while it is read.
  char buf[65536];
  while (out.size() < max_bytes) {
    const size_t want = std::min(sizeof buf, max_bytes - out.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool WriteDescriptor(int fd, std::string_view text) { return WriteAll(fd, text); }

bool StderrIsConsole() { return ::isatty(STDERR_FILENO) == 1; }
bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace vorn::console::platform
