#include "bench/page_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "bench/proc_memory.h"

namespace vorn::bench {

namespace {

constexpr size_t kSmallRead = size_t(1) << 20;
constexpr size_t kTouchStride = size_t(2) << 20;

// Reads the whole file in reads of `piece` bytes (with read-ahead off, each
// read fills single pages, whatever its size).
bool ReadThrough(int fd, uint64_t size, size_t piece) {
  std::vector<char> buf(piece);
  for (uint64_t off = 0; off < size; off += piece) {
    if (::pread(fd, buf.data(), piece, off_t(off)) <= 0) return false;
  }
  return true;
}

// Faults the file in through a mapping asked for huge pages: the fault
// path then reads ahead in folios of 2 MiB, whatever the file's size.
bool FaultInHuge(int fd, uint64_t size) {
  if (size == 0) return true;
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  (void)::madvise(p, size, MADV_HUGEPAGE);
  uint64_t sum = 0;
  for (uint64_t off = 0; off < size; off += 4096)
    sum += static_cast<const volatile uint8_t*>(p)[off];
  ::munmap(p, size);
  return sum != ~uint64_t(0);
}

}  // namespace

void DropFromCache(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  (void)::fdatasync(fd);
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

bool SetCacheState(const std::string& file, CacheState state) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  // Dropped first: pages already cached keep the folios they were read in
  // (or written in). Dirty pages are not dropped, so a file just made is
  // flushed before.
  ok = ok && ::fdatasync(fd) == 0;
  ok = ok && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  const bool small = state == CacheState::Small;
  ok = ok && ::posix_fadvise(fd, 0, 0, small ? POSIX_FADV_RANDOM : POSIX_FADV_NORMAL) == 0;
  if (small) {
    ok = ok && ReadThrough(fd, uint64_t(st.st_size), kSmallRead);
  } else {
    ok = ok && FaultInHuge(fd, uint64_t(st.st_size));
  }
  ::close(fd);
  return ok;
}

double MappedShareOfSparseTouch(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return ::close(fd), 0;
  const size_t size = size_t(st.st_size);
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return 0;
  uint64_t sum = 0;
  for (size_t off = 0; off < size; off += kTouchStride)
    sum += static_cast<const volatile uint8_t*>(p)[off];
  const double share = double(ReadMemory(file).mapped_rss) / double(size);
  ::munmap(p, size);
  return sum == ~uint64_t(0) ? 0 : share;  // the sum kept, so the reads stay
}

}  // namespace vorn::bench
