#include "dbwriter/db_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "pagestore/page.h"

namespace vorn::dbwriter {
namespace {

// The format's names, as the reader draws them.
using pagestore::branchPageElementSize;
using pagestore::bucketHeaderSize;
using pagestore::bucketLeafFlag;
using pagestore::leafPageElementSize;
using pagestore::pageHeaderSize;

// The writer's own choices of layout.
constexpr size_t kMaxElementsPerPage = 65534;  // count is a u16 and the store stops short of it
constexpr uint64_t kFreelistPage = 2;

// Ends the process, so code after a check can rely on the condition and no caller has to handle an
// error.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "db_writer: %s\n", what);
  std::abort();
}

// Fields are written as the reader loads them (little-endian, in place).
void Put16(char* p, uint16_t v) { pagestore::store(reinterpret_cast<uint8_t*>(p), v); }
void Put32(char* p, uint32_t v) { pagestore::store(reinterpret_cast<uint8_t*>(p), v); }
void Put64(char* p, uint64_t v) { pagestore::store(reinterpret_cast<uint8_t*>(p), v); }

uint8_t* Bytes(char* p) { return reinterpret_cast<uint8_t*>(p); }

// The page layout is written by the store's own helpers, beside its readers.
void PutPageHeader(char* p, uint64_t id, uint16_t flags, size_t count, uint32_t overflow) {
  pagestore::putPageHeader(Bytes(p), id, flags, static_cast<uint16_t>(count), overflow);
}

// Leaf element i of a page: its flags, the distance to its key, key and
// value sizes.
void PutLeafElement(char* page, size_t i, uint32_t flags, size_t pos, size_t ksize, size_t vsize) {
  pagestore::putLeafElement(Bytes(page), static_cast<uint32_t>(i), flags,
                            static_cast<uint32_t>(pos), static_cast<uint32_t>(ksize),
                            static_cast<uint32_t>(vsize));
}

std::string BucketHeader(uint64_t root) {
  std::string h(bucketHeaderSize, '\0');
  pagestore::putBucketHeader(Bytes(h.data()), root, 0);  // sequence stays 0
  return h;
}

// One element of a leaf page, pointing into the description tree (or into a
// nested bucket's value built just before its parent's page).
struct LeafEntry {
  std::string_view key;
  std::string_view value;
  uint32_t flags = 0;
};

// One child of a branch level: the first key of its subtree and its page.
struct ChildRef {
  std::string_view key;
  uint64_t pgid = 0;
};

// Data offsets start at 16 + 16 * count, a multiple of 8, so whether a value
// lands on an 8-byte boundary depends only on the data bytes before it.
size_t PadBefore(size_t data_before, const LeafEntry& e, bool unaligned) {
  if (!unaligned || !(e.flags & bucketLeafFlag)) return 0;
  return (data_before + e.key.size()) % 8 == 0 ? 1 : 0;
}

// Writes the elements and packed key/value bytes of a leaf page image
// starting at page (header written by the caller). Returns the bytes used.
size_t WriteLeafBody(char* page, const LeafEntry* e, size_t n, bool unaligned) {
  size_t data = pageHeaderSize + leafPageElementSize * n;
  size_t used_data = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t pad = PadBefore(used_data, e[i], unaligned);
    size_t key_at = data + used_data + pad;
    PutLeafElement(page, i, e[i].flags, key_at - (pageHeaderSize + leafPageElementSize * i),
                   e[i].key.size(), e[i].value.size());
    std::copy(e[i].key.begin(), e[i].key.end(), page + key_at);
    std::copy(e[i].value.begin(), e[i].value.end(), page + key_at + e[i].key.size());
    used_data += pad + e[i].key.size() + e[i].value.size();
  }
  return data + used_data;
}

size_t LeafImageSize(const std::vector<LeafEntry>& entries, bool unaligned) {
  size_t data = 0;
  for (const LeafEntry& e : entries)
    data += PadBefore(data, e, unaligned) + e.key.size() + e.value.size();
  return pageHeaderSize + leafPageElementSize * entries.size() + data;
}

bool HasNestedBucket(const BucketSpec& b) {
  for (const auto& item : b.items())
    if (item.is_bucket) return true;
  return false;
}

// The root's path is empty, so its buckets get no leading slash; key b under a gives a/b.
std::string JoinPath(const std::string& parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  std::string p = parent;
  p += '/';
  p += key;
  return p;
}

// Bytes the description tree will need, to reserve the image once up front.
size_t EstimateBytes(const BucketSpec& b) {
  size_t total = pageHeaderSize;
  for (const auto& item : b.items()) {
    total += leafPageElementSize + item.key.size() + item.value.size() + 1;
    if (item.is_bucket && item.child) {
      total += bucketHeaderSize + pageHeaderSize + EstimateBytes(*item.child);
    }
  }
  return total;
}

class Writer {
 public:
  // With allocate, img_.bytes holds the pages from first_page on: a writer
  // that streams a large file lays it out a window at a time.
  Writer(const WriterOptions& options, Image& image,
         std::function<uint64_t(size_t)> allocate = nullptr, uint64_t first_page = 0)
      : ps_(options.page_size),
        unaligned_(options.unaligned_nested_values),
        img_(image),
        allocate_(std::move(allocate)),
        first_(first_page) {}

  // Returns the first id of a run of consecutive slots. Bytes added to the image are zero, so gaps
  // at the end of a page need no clearing.
  uint64_t Alloc(size_t slots) {
    if (allocate_) {
      uint64_t id = allocate_(slots);
      // The subtraction below is unsigned, and a smaller id would wrap around to a huge offset.
      if (id < first_) Fail("allocate: a page before the window being written");
      const size_t end = (id + slots - first_) * ps_;
      // Grows but never shrinks: ids may come in any order, and a low one must not cut off pages
      // already written. With first_ 10, id 12 and 2 slots, the window must hold 4 pages.
      if (img_.bytes.size() < end) img_.bytes.resize(end);
      return id;
    }
    uint64_t id = next_;
    next_ += slots;
    // Exact size each time; the string's capacity grows geometrically and is
    // reserved up front, so this stays linear.
    img_.bytes.resize(next_ * ps_);
    return id;
  }
  // The pointer holds until the next Alloc, which may move the buffer, so fetch it after
  // allocating.
  char* Page(uint64_t id) { return img_.bytes.data() + (id - first_) * ps_; }
  // Stays 0 when allocate is set, because next_ does not move then.
  uint64_t page_count() const { return next_; }

  uint64_t WriteEmptyLeaf() {
    uint64_t id = Alloc(1);
    PutPageHeader(Page(id), id, pagestore::leafPageFlag, 0, 0);
    img_.layout.leaf_pages.push_back(id);
    img_.layout.pages[id] = PageNote{'l', path_, 0, 0, 0};
    if (current_ != nullptr) {
      current_->leaf_pages += 1;
      current_->used_bytes += pageHeaderSize;
    }
    return id;
  }

  // Lays out bucket b (children first, then its leaves, then branch levels)
  // and returns its root page id.
  uint64_t WriteBucket(const BucketSpec& b, const std::string& path) {
    std::deque<std::string> nested_values;
    std::vector<LeafEntry> entries = Entries(b, path, nested_values);
    path_ = path;  // nested buckets are laid out by now
    // Nested buckets are laid out by now: every page from here is b's.
    current_ = &img_.layout.bucket_pages[path];
    current_->depth = 1;

    std::deque<std::string> synthetic_keys;
    std::vector<ChildRef> children;
    std::vector<size_t> empty_after = b.empty_leaf_after;
    std::sort(empty_after.begin(), empty_after.end());
    size_t next_empty = 0;
    size_t leaf_index = 0;
    size_t i = 0;
    do {
      uint64_t leaf = 0;
      size_t j = WriteLeaf(b, entries, i, leaf);
      children.push_back({i < entries.size() ? entries[i].key : std::string_view(), leaf});
      for (; next_empty < empty_after.size() && empty_after[next_empty] == leaf_index;
           ++next_empty) {
        // The smallest key above the previous leaf's last key: the empty
        // subtree then sits between its neighbours in key order.
        std::string& k =
            synthetic_keys.emplace_back(j > 0 ? entries[j - 1].key : std::string_view());
        k.push_back('\0');
        children.push_back({k, WriteEmptyLeaf()});
      }
      ++leaf_index;
      i = j;
    } while (i < entries.size());
    if (next_empty < empty_after.size())
      Fail("EmptyLeafAfter names a leaf the bucket does not have");

    for (uint8_t level = 1; children.size() > 1; ++level) {
      children = WriteBranchLevel(children, b.max_keys_per_branch, level);
      current_->depth += 1;
    }
    current_ = nullptr;
    img_.layout.bucket_roots[path] = children[0].pgid;
    return children[0].pgid;
  }

 private:
  // The bucket's items in key order, with nested buckets turned into their
  // stored values (a header, or a header plus an inline page image).
  std::vector<LeafEntry> Entries(const BucketSpec& b, const std::string& path,
                                 std::deque<std::string>& nested_values) {
    std::vector<const BucketSpec::Item*> items;
    items.reserve(b.items().size());
    for (const auto& item : b.items()) items.push_back(&item);
    auto less = [](const BucketSpec::Item* x, const BucketSpec::Item* y) {
      return std::string_view(x->key) < std::string_view(y->key);  // bytewise, like memcmp
    };
    if (!std::is_sorted(items.begin(), items.end(), less))
      std::sort(items.begin(), items.end(), less);

    std::vector<LeafEntry> entries;
    entries.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0 && items[i - 1]->key == items[i]->key) Fail("duplicate key in a bucket");
      const BucketSpec::Item& item = *items[i];
      if (!item.is_bucket) {
        entries.push_back({item.key, item.value, 0});
        continue;
      }
      if (!item.child) {  // laid out by the caller
        entries.push_back({item.key, item.value, bucketLeafFlag});
        continue;
      }
      std::string child_path = JoinPath(path, item.key);
      nested_values.push_back(NestedValue(*item.child, child_path));
      entries.push_back({item.key, nested_values.back(), bucketLeafFlag});
    }
    return entries;
  }

  std::string NestedValue(const BucketSpec& child, const std::string& path) {
    if (child.existing_root != 0) return BucketHeader(child.existing_root);
    if (!child.never_inline && (child.force_inline || MayInline(child))) {
      std::deque<std::string> inner_values;
      std::vector<LeafEntry> entries = Entries(child, path, inner_values);
      if (entries.size() > kMaxElementsPerPage) Fail("inline bucket with too many keys");
      std::string value = BucketHeader(0);
      size_t image = LeafImageSize(entries, unaligned_);
      value.resize(bucketHeaderSize + image);
      char* page = value.data() + bucketHeaderSize;
      PutPageHeader(page, 0, pagestore::leafPageFlag, entries.size(), 0);
      WriteLeafBody(page, entries.data(), entries.size(), unaligned_);
      img_.layout.inline_buckets.push_back(path);
      return value;
    }
    return BucketHeader(WriteBucket(child, path));
  }

  // The store's own rule: one leaf, no nested buckets, small page image.
  bool MayInline(const BucketSpec& child) const {
    if (HasNestedBucket(child) || !child.empty_leaf_after.empty()) return false;
    if (child.max_keys_per_leaf != 0 && child.items().size() > child.max_keys_per_leaf)
      return false;
    size_t size = pageHeaderSize;
    for (const auto& item : child.items())
      size += leafPageElementSize + item.key.size() + item.value.size();
    return size <= ps_ / 4;
  }

  // Packs entries from index i onto one leaf page and returns the index
  // after the last one taken. An element that alone exceeds a page gets a
  // page of its own spanning as many slots as it needs.
  size_t WriteLeaf(const BucketSpec& b, const std::vector<LeafEntry>& entries, size_t i,
                   uint64_t& id_out) {
    size_t max_keys = b.max_keys_per_leaf ? std::min(b.max_keys_per_leaf, kMaxElementsPerPage)
                                          : kMaxElementsPerPage;
    size_t used = pageHeaderSize;
    size_t data = 0;
    size_t j = i;
    while (j < entries.size() && j - i < max_keys) {
      const LeafEntry& e = entries[j];
      size_t pad = PadBefore(data, e, unaligned_);
      size_t add = leafPageElementSize + pad + e.key.size() + e.value.size();
      if (j > i && used + add > ps_) break;
      used += add;
      data += pad + e.key.size() + e.value.size();
      ++j;
      if (used > ps_) break;
    }
    size_t slots = (used + ps_ - 1) / ps_;
    uint64_t id = Alloc(slots);
    char* page = Page(id);
    PutPageHeader(page, id, pagestore::leafPageFlag, j - i, static_cast<uint32_t>(slots - 1));
    WriteLeafBody(page, entries.data() + i, j - i, unaligned_);
    img_.layout.leaf_pages.push_back(id);
    if (slots > 1) img_.layout.overflow_pages.push_back(id);
    img_.layout.pages[id] =
        PageNote{'l', path_, static_cast<uint16_t>(j - i), static_cast<uint32_t>(slots - 1), 0};
    Count(slots, used);
    current_->leaf_pages += 1;
    current_->keys += j - i;
    if (slots > 1) {
      // The data runs on in the page's order: pad, key, value per element.
      size_t end = pageHeaderSize + leafPageElementSize * (j - i), before = 0;
      for (size_t k = i; k < j; ++k) {
        size_t pad = PadBefore(before, entries[k], unaligned_);
        before += pad + entries[k].key.size() + entries[k].value.size();
        if (end + before > ps_) current_->overflow_values += 1;
      }
    }
    id_out = id;
    return j;
  }

  std::vector<ChildRef> WriteBranchLevel(const std::vector<ChildRef>& children, size_t max_children,
                                         uint8_t level) {
    // A branch of one child would never shrink the level.
    size_t max_n = max_children ? std::clamp<size_t>(max_children, 2, kMaxElementsPerPage)
                                : kMaxElementsPerPage;
    std::vector<ChildRef> parents;
    size_t i = 0;
    while (i < children.size()) {
      size_t used = pageHeaderSize;
      size_t j = i;
      while (j < children.size() && j - i < max_n) {
        size_t add = branchPageElementSize + children[j].key.size();
        if (j > i + 1 && used + add > ps_) break;  // at least two children per page
        used += add;
        ++j;
      }
      size_t n = j - i;
      size_t slots = (used + ps_ - 1) / ps_;
      uint64_t id = Alloc(slots);
      char* page = Page(id);
      PutPageHeader(page, id, pagestore::branchPageFlag, n, static_cast<uint32_t>(slots - 1));
      size_t data = pageHeaderSize + branchPageElementSize * n;
      for (size_t k = 0; k < n; ++k) {
        const ChildRef& c = children[i + k];
        pagestore::putBranchElement(
            Bytes(page), static_cast<uint32_t>(k),
            static_cast<uint32_t>(data - (pageHeaderSize + branchPageElementSize * k)),
            static_cast<uint32_t>(c.key.size()), c.pgid);
        std::copy(c.key.begin(), c.key.end(), page + data);
        data += c.key.size();
      }
      img_.layout.branch_pages.push_back(id);
      if (slots > 1) img_.layout.overflow_pages.push_back(id);
      img_.layout.pages[id] =
          PageNote{'b', path_, static_cast<uint16_t>(n), static_cast<uint32_t>(slots - 1), level};
      current_->branch_pages += 1;
      Count(slots, used);
      parents.push_back({children[i].key, id});
      i = j;
    }
    return parents;
  }

  // A page of `slots` slots and `used` bytes, counted for its bucket.
  void Count(size_t slots, size_t used) {
    if (slots > 1) current_->overflow_slots += slots - 1;
    current_->used_bytes += used;
  }

  const size_t ps_;
  const bool unaligned_;
  Image& img_;
  BucketPages* current_ = nullptr;  // the bucket whose pages are being written
  std::function<uint64_t(size_t)> allocate_;
  const uint64_t first_;
  uint64_t next_ = 0;
  std::string path_;  // the bucket whose pages are being written
};

// The free list page: the ids after the header, their number in the
// header's count.
void WriteFreeList(char* page, size_t page_size, const std::vector<uint64_t>& ids) {
  if (ids.size() >= pagestore::freelistCountEscape ||
      pagestore::freelistIdsOffset + 8 * ids.size() > page_size) {
    Fail("free list: more ids than one page holds");
  }
  PutPageHeader(page, kFreelistPage, pagestore::freelistPageFlag, static_cast<uint16_t>(ids.size()),
                0);
  for (size_t i = 0; i < ids.size(); ++i)
    Put64(page + pagestore::freelistIdsOffset + 8 * i, ids[i]);
}

void WriteMeta(char* page, uint64_t id, uint32_t page_size, uint64_t root, uint64_t pgid,
               uint64_t txid, uint64_t freelist = kFreelistPage) {
  pagestore::Meta m;
  m.magic = pagestore::magic;
  m.version = pagestore::version;
  m.pageSize = page_size;
  m.root = root;  // root bucket sequence stays 0
  m.freelist = freelist;
  m.pgid_ = pgid;
  m.txid_ = txid;
  pagestore::putMetaPage(reinterpret_cast<uint8_t*>(page), id, m, /*freshChecksum=*/true);
}

}  // namespace

// Items may be added in any order; sorting and the check for duplicates wait until the bucket is
// written.
BucketSpec& BucketSpec::Put(std::string key, std::string value) {
  items_.push_back(Item{std::move(key), false, std::move(value), nullptr});
  return *this;
}

BucketSpec& BucketSpec::Nest(std::string key, BucketSpec child) {
  items_.push_back(Item{std::move(key), true, {}, std::make_shared<BucketSpec>(std::move(child))});
  return *this;
}

BucketSpec& BucketSpec::NestStored(std::string key, std::string stored) {
  items_.push_back(Item{std::move(key), true, std::move(stored), nullptr});
  return *this;
}

std::string InlineChain(size_t depth, std::string_view key, std::string_view leaf_key,
                        std::string_view leaf_value) {
  if (depth == 0) Fail("an inline chain needs at least one level");
  constexpr size_t kHead = bucketHeaderSize + pageHeaderSize + leafPageElementSize;
  const size_t pad = (8 - (kHead + key.size()) % 8) % 8;
  const size_t step = kHead + pad + key.size();  // where the next level starts
  const size_t innermost = kHead + leaf_key.size() + leaf_value.size();
  std::string out((depth - 1) * step + innermost, '\0');
  // Each level: bucket header (root 0: inline), a leaf page header of one
  // element, the element, its key and, as its value, the next level.
  auto level = [&](size_t at, uint32_t flags, size_t pos, std::string_view k, size_t vsize) {
    char* page = out.data() + at + bucketHeaderSize;
    PutPageHeader(page, 0, pagestore::leafPageFlag, 1, 0);
    char* elem = page + pageHeaderSize;
    PutLeafElement(page, 0, flags, pos, k.size(), vsize);
    std::copy(k.begin(), k.end(), elem + pos);
  };
  for (size_t i = 0; i + 1 < depth; ++i) {
    const size_t at = i * step;
    level(at, bucketLeafFlag, leafPageElementSize + pad, key, out.size() - at - step);
  }
  const size_t at = (depth - 1) * step;
  level(at, 0, leafPageElementSize, leaf_key, leaf_value.size());
  std::copy(leaf_value.begin(), leaf_value.end(), out.data() + at + kHead + leaf_key.size());
  return out;
}

BucketSpec& BucketSpec::Child(const std::string& key) {
  // Searches from the back, so the bucket nested last is found first.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (it->is_bucket && it->key == key) return *it->child;
  Fail("Child: no nested bucket under that key");
}

BucketSpec& BucketSpec::Reserve(size_t n) {
  items_.reserve(items_.size() + n);
  return *this;
}

BucketSpec& BucketSpec::ForceInline(bool on) {
  force_inline = on;
  return *this;
}
BucketSpec& BucketSpec::NeverInline(bool on) {
  never_inline = on;
  return *this;
}
// 0 means no limit beyond what the page and the 16-bit count allow.
BucketSpec& BucketSpec::MaxKeysPerLeaf(size_t n) {
  max_keys_per_leaf = n;
  return *this;
}
// 0 means no limit here too; a limit of 1 is raised to 2 when the level is written.
BucketSpec& BucketSpec::MaxKeysPerBranch(size_t n) {
  max_keys_per_branch = n;
  return *this;
}
// Has an effect on nested buckets, where NestedValue looks at it; 0 means not set.
BucketSpec& BucketSpec::ExistingRoot(uint64_t root) {
  existing_root = root;
  return *this;
}
BucketSpec& BucketSpec::EmptyLeafAfter(size_t leaf_index) {
  empty_leaf_after.push_back(leaf_index);
  return *this;
}

uint64_t MetaChecksum(const uint8_t* record) { return pagestore::sum64(record); }

Image Build(const BucketSpec& root, const WriterOptions& options) {
  uint32_t ps = options.page_size;
  if (ps < 512 || (ps & (ps - 1)) != 0) Fail("page size must be a power of two of at least 512");
  Image img;
  img.layout.page_size = ps;
  // A quarter more than the raw bytes covers page headers and the unused
  // tail of each page; untouched capacity costs only address space.
  size_t estimate = EstimateBytes(root);
  img.bytes.reserve(8 * size_t{ps} + estimate + estimate / 4);

  Writer w(options, img);
  w.Alloc(3);  // two metas and the freelist
  PutPageHeader(w.Page(kFreelistPage), kFreelistPage, pagestore::freelistPageFlag, 0, 0);
  if (!options.both_metas_current) {
    img.layout.previous_root = w.WriteEmptyLeaf();
    WriteFreeList(w.Page(kFreelistPage), ps, {img.layout.previous_root});
  }
  uint64_t root_page = w.WriteBucket(root, "");

  uint64_t pgid = w.page_count();
  uint64_t txid = options.txid;
  uint64_t older = txid == 0 ? 0 : txid - 1;
  uint64_t older_root = options.both_metas_current ? root_page : img.layout.previous_root;
  int current = static_cast<int>(txid % 2);
  WriteMeta(w.Page(current), current, ps, root_page, pgid, txid);
  WriteMeta(w.Page(1 - current), 1 - current, ps, older_root, pgid, older);
  img.layout.page_count = pgid;
  return img;
}

uint64_t WriteTree(const BucketSpec& root, uint32_t page_size,
                   const std::function<uint64_t(size_t)>& allocate, std::string& file,
                   uint64_t first_page, Layout* layout) {
  Image img;
  img.bytes.swap(file);
  WriterOptions options;
  options.page_size = page_size;
  Writer w(options, img, allocate, first_page);
  uint64_t root_page = w.WriteBucket(root, "");
  file.swap(img.bytes);
  if (layout) {
    img.layout.page_size = page_size;
    *layout = std::move(img.layout);
  }
  return root_page;
}

namespace {

// The roots of the buckets b keeps from an earlier state (ExistingRoot).
void KeptRoots(const BucketSpec& b, std::vector<uint64_t>& roots) {
  if (b.existing_root != 0) roots.push_back(b.existing_root);
  for (const auto& item : b.items())
    if (item.is_bucket && item.child) KeptRoots(*item.child, roots);
}

bool Within(const std::string& owner, const std::string& bucket) {
  return owner == bucket ||
         (owner.size() > bucket.size() && owner.compare(0, bucket.size(), bucket) == 0 &&
          owner[bucket.size()] == '/');
}

}  // namespace

TwoStates BuildTwoStates(const BucketSpec& older,
                         const std::function<BucketSpec(const Layout& older)>& newer,
                         const WriterOptions& options) {
  if (options.txid < 2) Fail("two states need a newer txid of at least 2");
  TwoStates out;
  WriterOptions first = options;
  first.txid = options.txid - 1;
  first.both_metas_current = true;
  out.image = Build(older, first);
  out.older = out.image.layout;
  out.older_freelist = kFreelistPage;
  const uint32_t ps = options.page_size;
  const BucketSpec next = newer(out.older);

  // The newer commit: a free list page of its own, then its tree.
  uint64_t high = out.older.page_count;
  out.newer_freelist = high++;
  out.image.bytes.resize(high * ps);
  auto allocate = [&](size_t slots) {
    const uint64_t id = high;
    high += slots;
    return id;
  };
  Layout layout;
  const uint64_t root = WriteTree(next, ps, allocate, out.image.bytes, 0, &layout);
  out.image.bytes.resize(high * ps);

  // What the older state reached and the newer one no longer does.
  std::vector<uint64_t> kept;
  KeptRoots(next, kept);
  std::vector<std::string> keptBuckets;
  for (const auto& [path, r] : out.older.bucket_roots)
    if (std::find(kept.begin(), kept.end(), r) != kept.end()) keptBuckets.push_back(path);
  out.freed.push_back(out.older_freelist);
  for (const auto& [id, note] : out.older.pages) {
    bool shared = false;
    for (const std::string& b : keptBuckets) shared = shared || Within(note.owner, b);
    if (shared) continue;
    for (uint64_t slot = id; slot <= id + note.overflow; ++slot) out.freed.push_back(slot);
  }
  std::sort(out.freed.begin(), out.freed.end());
  char* fl = out.image.bytes.data() + out.newer_freelist * ps;
  if (out.freed.size() >= pagestore::freelistCountEscape ||
      pagestore::freelistIdsOffset + 8 * out.freed.size() > ps) {
    Fail("two states: more freed ids than one page holds");
  }
  PutPageHeader(fl, out.newer_freelist, pagestore::freelistPageFlag, out.freed.size(), 0);
  for (size_t i = 0; i < out.freed.size(); ++i)
    Put64(fl + pagestore::freelistIdsOffset + 8 * i, out.freed[i]);

  const int slot = static_cast<int>(options.txid % 2);
  WriteMeta(out.image.bytes.data() + slot * size_t{ps}, slot, ps, root, high, options.txid,
            out.newer_freelist);
  layout.page_size = ps;
  layout.page_count = high;
  out.image.layout = std::move(layout);
  return out;
}

WindowWriter::Window WindowWriter::Write(const BucketSpec& tree) {
  Window w;
  // Noted before allocate moves next_. If next_ is 10 and the tree takes 3 pages, the window
  // covers 10 to 12 and the next one starts at 13.
  w.first_page = next_;
  auto allocate = [this](size_t slots) {
    const uint64_t id = next_;
    next_ += slots;
    return id;
  };
  w.root = WriteTree(tree, page_size_, allocate, w.bytes, w.first_page);
  return w;
}

Image PagedChain(size_t depth, std::string_view key, std::string_view leaf_key,
                 std::string_view leaf_value, uint32_t page_size) {
  if (depth == 0) Fail("a chain needs at least one level");
  // The pages of an empty store up to the free list, then one tree after
  // another, the innermost bucket first: each names the one below by its
  // root page, so nothing is laid out recursively.
  Image img;
  img.layout.page_size = page_size;
  WriterOptions options;
  options.page_size = page_size;
  img.bytes = Build(BucketSpec(), options).bytes.substr(0, 3 * size_t{page_size});
  WindowWriter writer(page_size, 3);
  auto append = [&](const BucketSpec& tree) {
    WindowWriter::Window w = writer.Write(tree);
    img.bytes.resize(w.first_page * page_size);
    img.bytes += w.bytes;
    img.layout.leaf_pages.push_back(w.root);
    return w.root;
  };
  uint64_t below = append(BucketSpec().Put(std::string(leaf_key), std::string(leaf_value)));
  for (size_t level = 0; level < depth; ++level) {
    below = append(BucketSpec().Nest(std::string(key), BucketSpec().ExistingRoot(below)));
  }
  const uint64_t pgid = writer.next_page();
  img.bytes.resize(pgid * page_size);
  WriteMetaPage(img.bytes.data(), 0, page_size, below, kFreelistPage, pgid, 0);
  WriteMetaPage(img.bytes.data() + page_size, 1, page_size, below, kFreelistPage, pgid, 1);
  img.layout.page_count = pgid;
  return img;
}

void WriteMetaPage(char* page, uint64_t id, uint32_t page_size, uint64_t root, uint64_t freelist,
                   uint64_t pgid, uint64_t txid) {
  // The argument order differs from WriteMeta's, and as the types are the same, the compiler would
  // not notice a mix-up.
  WriteMeta(page, id, page_size, root, pgid, txid, freelist);
}

namespace {

bool WriteWithMode(const std::string& path, const std::string& bytes, const char* mode) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may fail to reach the file only at fclose, so its result counts too. It stands
  // first so that the file is closed even after a short write.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

}  // namespace

// The file must exist and is not truncated: if bytes is shorter, the old tail stays.
bool OverwriteFile(const std::string& path, const std::string& bytes) {
  return WriteWithMode(path, bytes, "r+b");
}

// Creates the file or empties an existing one first.
bool WriteFile(const std::string& path, const std::string& bytes) {
  return WriteWithMode(path, bytes, "wb");
}

namespace damage {
namespace {

char* At(Image& img, uint64_t offset, size_t len) {
  if (offset + len > img.bytes.size()) Fail("damage: offset beyond the image");
  return img.bytes.data() + offset;
}
char* MetaRecord(Image& img, int meta_page) {
  if (meta_page != 0 && meta_page != 1) Fail("damage: meta page must be 0 or 1");
  return At(img, uint64_t(meta_page) * img.layout.page_size + pagestore::metaRecordOffset,
            pagestore::metaRecordSize);
}
void FixChecksum(char* rec) {
  Put64(rec + pagestore::metaChecksumOffset, MetaChecksum(reinterpret_cast<const uint8_t*>(rec)));
}
char* PageAt(Image& img, uint64_t page) {
  return At(img, page * img.layout.page_size, pageHeaderSize);
}
char* Element(Image& img, uint64_t page, int i) {
  if (i < 0) Fail("damage: negative element index");
  // Leaf and branch elements are the same size: a knob names either.
  static_assert(leafPageElementSize == branchPageElementSize);
  return At(img, page * img.layout.page_size + pageHeaderSize + leafPageElementSize * size_t(i),
            leafPageElementSize);
}

}  // namespace

void SetMagic(Image& img, int meta_page, uint32_t value) {
  Put32(MetaRecord(img, meta_page) + pagestore::metaMagicOffset, value);
}
void SetVersion(Image& img, int meta_page, uint32_t value) {
  Put32(MetaRecord(img, meta_page) + pagestore::metaVersionOffset, value);
}
void BreakChecksum(Image& img, int meta_page) {
  char* rec = MetaRecord(img, meta_page);
  rec[pagestore::metaChecksumOffset] = static_cast<char>(rec[pagestore::metaChecksumOffset] ^ 0x5A);
}
void SetMetaTxid(Image& img, int meta_page, uint64_t txid) {
  char* rec = MetaRecord(img, meta_page);
  Put64(rec + pagestore::metaTxidOffset, txid);
  FixChecksum(rec);
}
void SetMetaRoot(Image& img, int meta_page, uint64_t root) {
  char* rec = MetaRecord(img, meta_page);
  Put64(rec + pagestore::metaRootOffset + pagestore::bucketRootOffset, root);
  FixChecksum(rec);
}
void SetMetaPageSize(Image& img, int meta_page, uint32_t ps) {
  char* rec = MetaRecord(img, meta_page);
  Put32(rec + pagestore::metaPageSizeOffset, ps);
  FixChecksum(rec);
}
void SetMetaHighWater(Image& img, int meta_page, uint64_t pgid) {
  char* rec = MetaRecord(img, meta_page);
  Put64(rec + pagestore::metaPgidOffset, pgid);
  FixChecksum(rec);
}
void SetFreeList(Image& img, const std::vector<uint64_t>& ids) {
  WriteFreeList(At(img, kFreelistPage * img.layout.page_size, img.layout.page_size),
                img.layout.page_size, ids);
}
void SetPageHeader(Image& img, uint64_t page, uint16_t flags, uint16_t count, uint32_t overflow) {
  char* p = PageAt(img, page);
  Put16(p + pagestore::pageFlagsOffset, flags);
  Put16(p + pagestore::pageCountOffset, count);
  Put32(p + pagestore::pageOverflowOffset, overflow);
}
void SetPageFlags(Image& img, uint64_t page, uint16_t flags) {
  Put16(PageAt(img, page) + pagestore::pageFlagsOffset, flags);
}
void SetPageCount(Image& img, uint64_t page, uint16_t count) {
  Put16(PageAt(img, page) + pagestore::pageCountOffset, count);
}
void SetPageOverflow(Image& img, uint64_t page, uint32_t overflow) {
  Put32(PageAt(img, page) + pagestore::pageOverflowOffset, overflow);
}
void SetLeafElement(Image& img, uint64_t page, int i, uint32_t flags, uint32_t pos, uint32_t ksize,
                    uint32_t vsize) {
  (void)Element(img, page, i);  // aborts unless the element lies within the image
  PutLeafElement(PageAt(img, page), static_cast<size_t>(i), flags, pos, ksize, vsize);
}
void SetBranchChild(Image& img, uint64_t page, int i, uint64_t child) {
  Put64(Element(img, page, i) + pagestore::branchChildOffset, child);
}
void SetBranchElementPos(Image& img, uint64_t page, int i, uint32_t pos, uint32_t ksize) {
  char* e = Element(img, page, i);
  Put32(e + pagestore::branchPosOffset, pos);
  Put32(e + pagestore::branchKsizeOffset, ksize);
}

void ZeroPage(Image& img, uint64_t page) {
  const size_t ps = img.layout.page_size;
  if ((page + 1) * ps > img.bytes.size()) Fail("ZeroPage: no such page");
  std::fill_n(img.bytes.data() + page * ps, ps, '\0');
}

}  // namespace damage
}  // namespace vorn::dbwriter
