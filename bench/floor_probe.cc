#include "bench/floor_probe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "bench/proc_memory.h"
#include "explorer/entry_list.h"
#include "pagestore/page.h"

namespace vorn::bench {

namespace {

using namespace vorn::pagestore;

// The file mapped read-only, and the sum of the bytes read (kept so that
// the reads are not optimised away).
class MappedFile {
 public:
  explicit MappedFile(const std::string& path, int advice = MADV_NORMAL) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      size_ = uint64_t(st.st_size);
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
      data_ = p == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(p);
      if (data_ && advice != MADV_NORMAL) (void)::madvise(p, size_, advice);
    }
    ::close(fd);
    if (data_ && size_ >= metaRecordOffset + metaRecordSize) {
      meta_ = Meta::Read(metaRecord(data_));
      if (!plausiblePageSize(meta_.pageSize)) data_ = nullptr;
    } else {
      data_ = nullptr;
    }
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  }

  bool ok() const { return data_ != nullptr; }
  const Meta& meta() const { return meta_; }
  uint64_t pages() const { return size_ / meta_.pageSize; }

  // The page with that id, its first byte read; null beyond the file.
  const uint8_t* Page(uint64_t id) {
    if (id >= pages()) return nullptr;
    const uint8_t* p = data_ + id * meta_.pageSize;
    sum_ += *reinterpret_cast<const volatile uint8_t*>(p);
    ++touched_;
    return p;
  }
  // Reads the byte at p (a page not read so far).
  void Touch(const uint8_t* p) {
    sum_ += *reinterpret_cast<const volatile uint8_t*>(p);
    ++touched_;
  }
  uint64_t touched() const { return touched_; }
  uint64_t extent(const uint8_t* page) const {
    return (uint64_t(pageOverflow(page)) + 1) * meta_.pageSize;
  }
  uint64_t PageOf(const uint8_t* p) const { return uint64_t(p - data_) / meta_.pageSize; }
  // The whole extent of the page last given is readable: nothing to do.
  void Whole(const uint8_t*) {}
  // A branch's children, about to be read: with `populate`, asked for in
  // runs of neighbouring pages (MADV_POPULATE_READ), as the cursor does.
  void Children(std::vector<uint64_t> ids) {
    if (!populate_) return;
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size();) {
      size_t j = i + 1;
      while (j < ids.size() && ids[j] - ids[j - 1] <= 16) ++j;
      const uint64_t first = ids[i], count = ids[j - 1] - ids[i] + 1;
      if (first + count <= pages()) {
        (void)::madvise(const_cast<uint8_t*>(data_) + first * meta_.pageSize,
                        count * meta_.pageSize, MADV_POPULATE_READ);
      }
      i = j;
    }
  }
  bool populate_ = false;

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  Meta meta_;
  uint64_t sum_ = 0;
  uint64_t touched_ = 0;
};

// The file read with pread, a page at a time into one buffer: the floor of
// a walk that reads tree pages through positional reads rather than a
// mapping. Reads the first page of each page asked for (where its header
// and elements lie), the rest of its extent only when asked (Whole) or
// when every extent is to be read.
class PreadFile {
 public:
  PreadFile(const std::string& path, bool extents) : extents_(extents) {
    fd_ = ::open(path.c_str(), O_RDONLY);
    if (fd_ < 0) return;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return;
    size_ = uint64_t(st.st_size);
    uint8_t head[metaRecordOffset + metaRecordSize];
    if (::pread(fd_, head, sizeof head, 0) != ssize_t(sizeof head)) return;
    meta_ = Meta::Read(metaRecord(head));
    ok_ = plausiblePageSize(meta_.pageSize);
  }
  ~PreadFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool ok() const { return ok_; }
  const Meta& meta() const { return meta_; }
  uint64_t pages() const { return size_ / meta_.pageSize; }
  uint64_t touched() const { return touched_; }
  uint64_t bytes() const { return bytes_; }
  uint64_t extent(const uint8_t* page) const {
    return std::min<uint64_t>((uint64_t(pageOverflow(page)) + 1) * meta_.pageSize,
                              size_ - id_ * meta_.pageSize);
  }

  // The page with that id in the buffer (valid until the next call); null
  // beyond the file or when the read fails.
  const uint8_t* Page(uint64_t id) {
    if (id >= pages()) return nullptr;
    id_ = id;
    buf_.resize(std::max<size_t>(buf_.size(), meta_.pageSize));
    if (!Read(0, meta_.pageSize)) return nullptr;
    ++touched_;
    // Sized for the extent whatever is read, so that element bounds
    // checked against the extent stay inside the buffer.
    const uint64_t ext = extent(buf_.data());
    if (buf_.size() < ext) {
      std::vector<uint8_t> bigger(ext);
      std::memcpy(bigger.data(), buf_.data(), meta_.pageSize);
      buf_.swap(bigger);
    }
    if (extents_) Whole(buf_.data());
    return buf_.data();
  }
  void Children(const std::vector<uint64_t>&) {}
  // Reads the rest of the current page's extent.
  void Whole(const uint8_t* page) {
    const uint64_t ext = extent(page);
    if (ext > meta_.pageSize) (void)Read(meta_.pageSize, ext - meta_.pageSize);
  }

 private:
  bool Read(uint64_t from, uint64_t n) {
    const ssize_t r = ::pread(fd_, buf_.data() + from, n, off_t(id_ * meta_.pageSize + from));
    if (r != ssize_t(n)) return false;
    bytes_ += n;
    return true;
  }

  int fd_ = -1;
  bool ok_ = false, extents_;
  uint64_t size_ = 0, id_ = 0, touched_ = 0, bytes_ = 0;
  Meta meta_;
  std::vector<uint8_t> buf_;
};

// Calls leaf(page) for each leaf page of the tree under root, depth first.
template <typename F, typename Leaf>
void WalkTree(F& f, uint64_t root, Leaf&& leaf) {
  std::vector<uint64_t> stack{root};
  while (!stack.empty()) {
    const uint64_t id = stack.back();
    stack.pop_back();
    const uint8_t* page = f.Page(id);
    if (!page) continue;
    const uint64_t extent = f.extent(page);
    if (pageFlags(page) & leafPageFlag) {
      leaf(page, extent);
      continue;
    }
    if (!(pageFlags(page) & branchPageFlag)) continue;
    // Children in reverse, so that they come off the stack in order.
    const size_t from = stack.size();
    for (uint32_t i = pageCount(page); i-- > 0;) {
      ByteView key;
      uint64_t child;
      if (branchElementAt(page, extent, i, &key, &child)) stack.push_back(child);
    }
    f.Children(std::vector<uint64_t>(stack.begin() + long(from), stack.end()));
  }
}

// The root page of the top-level bucket `name`; 0 when there is none.
template <typename F>
uint64_t TopLevelRoot(F& f, std::string_view name) {
  uint64_t found = 0;
  WalkTree(f, f.meta().root, [&](const uint8_t* page, uint64_t extent) {
    f.Whole(page);
    for (uint32_t i = 0; i < pageCount(page); ++i) {
      uint32_t flags;
      ByteView key, value;
      if (!leafElementAt(page, extent, i, &flags, &key, &value)) break;
      if ((flags & bucketLeafFlag) && key.str() == name && value.size() >= bucketHeaderSize) {
        found = load<uint64_t>(value.data() + bucketRootOffset);
      }
    }
  });
  return found;
}

// Reads the tree pages of every bucket below `root`, nested ones included.
template <typename F>
void ReadTrees(F& f, uint64_t top) {
  std::vector<uint64_t> roots{top};
  while (!roots.empty()) {
    const uint64_t root = roots.back();
    roots.pop_back();
    WalkTree(f, root, [&](const uint8_t* page, uint64_t extent) {
      // A nested bucket's header may lie past the first page of a large
      // leaf: the rest is read only for a leaf that holds one.
      bool whole = false;
      for (uint32_t i = 0; i < pageCount(page); ++i) {
        uint32_t flags;
        ByteView key, value;
        if (!leafElementAt(page, extent, i, &flags, &key, &value)) break;
        if (!(flags & bucketLeafFlag) || value.size() < bucketHeaderSize) continue;
        if (!whole) f.Whole(page), whole = true;
        const uint64_t nested = load<uint64_t>(value.data() + bucketRootOffset);
        if (nested != 0) roots.push_back(nested);
      }
    });
  }
}

}  // namespace

uint64_t TouchListingPages(const std::string& file, const std::string& bucket,
                           uint64_t* mapped_rss) {
  MappedFile f(file);
  if (!f.ok()) return 0;
  const uint64_t root = TopLevelRoot(f, bucket);
  if (root == 0) return 0;
  WalkTree(f, root, [&](const uint8_t* page, uint64_t extent) {
    if (extent == f.meta().pageSize) return;  // every value lies on the page read
    const uint64_t first = f.PageOf(page);
    uint64_t last = first;  // the last page of this leaf read so far
    for (uint32_t i = 0; i < pageCount(page); ++i) {
      uint32_t flags;
      ByteView key, value;
      if (!leafElementAt(page, extent, i, &flags, &key, &value)) break;
      const size_t shown = std::min(value.size(), explorer::kKeptValueBytes);
      // Key start, value start and last shown byte. With 4096-byte pages, a value starting 4090
      // bytes into the leaf and showing 53 bytes ends at byte 4142, so its last byte adds the
      // leaf's second page. An empty value has no last byte and repeats its start. Since last only
      // rises, no page is counted twice.
      for (const uint8_t* p : {key.data(), value.data(), value.data() + (shown ? shown - 1 : 0)}) {
        if (f.PageOf(p) > last) {
          last = f.PageOf(p);
          f.Touch(p);
        }
      }
    }
  });
  // Taken while f is still in scope, because its destructor removes the mapping being measured.
  if (mapped_rss != nullptr) *mapped_rss = ReadMemory(file).mapped_rss;
  return f.touched();
}

uint64_t TouchTreePages(const std::string& file, int advice) {
  MappedFile f(file, advice == kPopulate ? MADV_NORMAL : advice);
  if (!f.ok()) return 0;
  f.populate_ = advice == kPopulate;
  ReadTrees(f, f.meta().root);
  return f.touched();
}

PreadFigures PreadTreePages(const std::string& file, const std::string& bucket, bool extents) {
  PreadFile f(file, extents);
  if (!f.ok()) return {};
  const uint64_t root = bucket.empty() ? f.meta().root : TopLevelRoot(f, bucket);
  if (root == 0) return {};
  PreadFile g(file, extents);  // counted from the bucket's root on
  ReadTrees(g, root);
  return {g.touched(), g.bytes()};
}

int64_t CompareFiles(const std::string& a, const std::string& b) {
  const int fa = ::open(a.c_str(), O_RDONLY), fb = ::open(b.c_str(), O_RDONLY);
  constexpr size_t kPiece = size_t(1) << 20;
  std::vector<uint8_t> x(kPiece), y(kPiece);
  int64_t differ = fa < 0 || fb < 0 ? -1 : 0;
  for (off_t off = 0; differ >= 0; off += off_t(kPiece)) {
    const ssize_t n = ::pread(fa, x.data(), kPiece, off), m = ::pread(fb, y.data(), kPiece, off);
    if (n < 0 || m < 0) differ = -1;
    if (n <= 0 || m <= 0) break;
    differ += n != m || std::memcmp(x.data(), y.data(), size_t(n)) != 0;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return differ;
}

void WriteBytes(uint64_t n) {
  const std::vector<char> piece(size_t(1) << 20, 'x');
  while (n > 0) {
    const size_t k = size_t(std::min<uint64_t>(n, piece.size()));
    const ssize_t w = ::write(STDOUT_FILENO, piece.data(), k);
    // A short write only lowers n by what was accepted and the loop goes on; an error ends the
    // output early without a report.
    if (w <= 0) return;
    n -= uint64_t(w);
  }
}

bool CopyOut(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> piece(size_t(1) << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(STDOUT_FILENO, piece.data() + done, size_t(n - done));
      if (w <= 0) {
        ::close(fd);
        return false;
      }
      done += w;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace vorn::bench
