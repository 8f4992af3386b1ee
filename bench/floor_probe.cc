#include "bench/floor_probe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      size_ = uint64_t(st.st_size);
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
      data_ = p == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(p);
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

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  Meta meta_;
  uint64_t sum_ = 0;
  uint64_t touched_ = 0;
};

// Calls leaf(page) for each leaf page of the tree under root, depth first.
template <typename Leaf>
void WalkTree(MappedFile& f, uint64_t root, Leaf&& leaf) {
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
    for (uint32_t i = pageCount(page); i-- > 0;) {
      ByteView key;
      uint64_t child;
      if (branchElementAt(page, extent, i, &key, &child)) stack.push_back(child);
    }
  }
}

// The root page of the top-level bucket `name`; 0 when there is none.
uint64_t TopLevelRoot(MappedFile& f, std::string_view name) {
  uint64_t found = 0;
  WalkTree(f, f.meta().root, [&](const uint8_t* page, uint64_t extent) {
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
      for (const uint8_t* p : {key.data(), value.data(), value.data() + (shown ? shown - 1 : 0)}) {
        if (f.PageOf(p) > last) {
          last = f.PageOf(p);
          f.Touch(p);
        }
      }
    }
  });
  if (mapped_rss != nullptr) *mapped_rss = ReadMemory(file).mapped_rss;
  return f.touched();
}

uint64_t TouchTreePages(const std::string& file) {
  MappedFile f(file);
  if (!f.ok()) return 0;
  std::vector<uint64_t> roots{f.meta().root};
  while (!roots.empty()) {
    const uint64_t root = roots.back();
    roots.pop_back();
    WalkTree(f, root, [&](const uint8_t* page, uint64_t extent) {
      for (uint32_t i = 0; i < pageCount(page); ++i) {
        uint32_t flags;
        ByteView key, value;
        if (!leafElementAt(page, extent, i, &flags, &key, &value)) break;
        if (!(flags & bucketLeafFlag) || value.size() < bucketHeaderSize) continue;
        const uint64_t nested = load<uint64_t>(value.data() + bucketRootOffset);
        if (nested != 0) roots.push_back(nested);
      }
    });
  }
  return f.touched();
}

void WriteBytes(uint64_t n) {
  const std::vector<char> piece(size_t(1) << 20, 'x');
  while (n > 0) {
    const size_t k = size_t(std::min<uint64_t>(n, piece.size()));
    const ssize_t w = ::write(STDOUT_FILENO, piece.data(), k);
    if (w <= 0) return;
    n -= uint64_t(w);
  }
}

}  // namespace vorn::bench
