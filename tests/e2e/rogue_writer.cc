/*
 * Forks a process that keeps damaging a file while mirroring each change in an in-memory image.
 * The parent holds the write end of a pipe, and Stop closes it to end the child's loop. The child
 * then leaves its write count and image in a side file beside the target, which Stop reads and
 * deletes after the child has exited with 0.
 */
#include "tests/e2e/rogue_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace vorn::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string ExpectedPath(const std::string& path) { return path + ".rogue-expected"; }

// pwrite may write less than asked, so the loop continues from where it stopped; a result of 0
// counts as failure, which keeps it from spinning.
bool WriteAllAt(int fd, const char* p, size_t n, off_t off) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    off += w;
  }
  return true;
}

bool StopAsked(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;  // readable: the other end was closed
}

// The child's loop. Returns the exit status of the child.
int RunWriter(const std::string& path, const RogueWriter::Options& o, int stop_fd) {
  std::string image = ReadWholeFile(path);
  const size_t ps = o.page_size;
  const size_t pages = image.size() / ps;
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // With fewer than three pages, below(pages - 2) would divide by zero or wrap around; an empty
  // phase list would also make the modulo below divide by zero.
  if (fd < 0 || pages < 3 || o.phases.empty()) return 2;
  std::mt19937_64 rng(o.seed);
  auto below = [&](uint64_t n) { return static_cast<size_t>(rng() % n); };
  uint64_t writes = 0;
  bool cut = false;
  size_t phase = 0;
  auto phase_end = Clock::now() + std::chrono::milliseconds(o.phase_ms);

  while (!StopAsked(stop_fd)) {
    if (Clock::now() >= phase_end) {
      phase = (phase + 1) % o.phases.size();
      phase_end = Clock::now() + std::chrono::milliseconds(o.phase_ms);
    }
    const RogueWriter::Phase kind = o.phases[phase];
    if (kind == RogueWriter::Phase::kShrink) {
      // The image is left alone while the file is cut, since it is the source for the restore.
      if (!cut && ::ftruncate(fd, o.shrink_to) != 0) return 2;
      if (cut && !WriteAllAt(fd, image.data(), image.size(), 0)) return 2;
      cut = !cut;
    } else {
      if (cut) {  // leaving the shrink phase: whole again first
        if (!WriteAllAt(fd, image.data(), image.size(), 0)) return 2;
        cut = false;
      }
      // With 10 pages, the meta phase picks page 0 or 1 and the data phase 2 + (0 to 7), so 2 to
      // 9.
      const size_t page = kind == RogueWriter::Phase::kMetaPages ? below(2) : 2 + below(pages - 2);
      const size_t len = 1 + below(64);
      // Keeps the write inside one page: for 4096 and len 64 the offset is at most 4031, ending
      // before 4096. The page size must therefore exceed 64.
      const size_t off = page * ps + below(ps - len);
      // The image changes first and the file is written from it, so the two agree after each
      // completed write.
      for (size_t i = 0; i < len; ++i) image[off + i] = static_cast<char>(rng());
      if (!WriteAllAt(fd, image.data() + off, len, static_cast<off_t>(off))) return 2;
    }
    ++writes;
    ::usleep(static_cast<useconds_t>(o.pause_us));
  }
  // The stop request can arrive between a cut and its restore.
  if (cut && !WriteAllAt(fd, image.data(), image.size(), 0)) return 2;
  ::close(fd);
  std::ofstream out(ExpectedPath(path), std::ios::binary);
  // The count comes first at a fixed size, so Stop can split it from the image.
  out.write(reinterpret_cast<const char*>(&writes), sizeof writes);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  return out.good() ? 0 : 2;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RogueWriter::~RogueWriter() {
  if (pid_ > 0) (void)Stop();
}

bool RogueWriter::Start(const std::string& path, const Options& options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  path_ = path;
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Nothing of the parent's stays open here: a pipe end held by this
    // process (a shell's input, say) would never report its end.
    const unsigned keep = static_cast<unsigned>(fds[0]);
    // With keep at 5 this closes 3 and 4, and the next call closes 6 and up. That includes the
    // child's own copy of the write end, without which it would never see the parent close the
    // pipe.
    if (keep > 3) ::close_range(3, keep - 1, 0);
    ::close_range(keep + 1, ~0u, 0);
    ::_exit(RunWriter(path, options, fds[0]));
  }
  ::close(fds[0]);
  stop_fd_ = fds[1];
  return true;
}

std::optional<std::string> RogueWriter::Stop() {
  // A second call, or one before Start, returns none.
  if (pid_ <= 0) return std::nullopt;
  ::close(stop_fd_);
  stop_fd_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::string bytes = ReadWholeFile(ExpectedPath(path_));
  ::unlink(ExpectedPath(path_).c_str());
  if (bytes.size() < sizeof writes_) return std::nullopt;
  std::memcpy(&writes_, bytes.data(), sizeof writes_);
  return bytes.substr(sizeof writes_);
}

}  // namespace vorn::e2e
