// A writer of the page-store file format, for tests, the demo database, the
// fuzz corpus and benchmark files. Never linked into the program.
//
// Describe buckets as a tree of BucketSpec, then Build() lays them out as the
// store writes them: two meta pages (checksums, transaction ids), a freelist
// page, packed leaf pages, branch pages once a bucket outgrows one page,
// overflow pages for large values, nested buckets with their own pages or
// inline in their parent's value when small.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::dbwriter {

class BucketSpec {
 public:
  // A plain value under key (bytes as given, tag byte included if any).
  BucketSpec& Put(std::string key, std::string value);
  // A nested bucket under key.
  BucketSpec& Nest(std::string key, BucketSpec child);
  // A nested bucket whose stored value (the bucket header, and for an
  // inline bucket the page image after it) is given as is: for shapes that
  // Nest would take too long to lay out, such as a chain of thousands of
  // inline buckets (InlineChain).
  BucketSpec& NestStored(std::string key, std::string stored);
  // Access to a nested bucket added earlier (for building deep trees). The
  // search runs from the most recent item back, so building a bucket and
  // then filling it stays cheap. Aborts when there is no such bucket.
  BucketSpec& Child(const std::string& key);
  // Room for n more items, for generators that add millions of keys.
  BucketSpec& Reserve(size_t n);

  // Layout knobs for this bucket. Without them a nested bucket is inline
  // exactly when the store would make it so: it fits one leaf, holds no
  // nested bucket, and its page image (page header, elements, keys and
  // values) is at most a quarter of the page size. The root bucket always
  // has pages of its own.
  BucketSpec& ForceInline(bool on = true);  // inline even if large
  BucketSpec& NeverInline(bool on = true);  // own pages even if small
  BucketSpec& MaxKeysPerLeaf(size_t n);     // split leaves after n keys (0 = by page size)
  BucketSpec& MaxKeysPerBranch(size_t n);   // split branches after n children (0 = by size)
  // Insert an empty leaf page (count 0) as an extra branch child after the
  // leaf with that index (0 = the first leaf of the bucket); this forces a
  // branch page even for a bucket that fits one leaf. Its branch key is the
  // previous leaf's last key followed by a zero byte, so the order holds.
  BucketSpec& EmptyLeafAfter(size_t leaf_index);
  // A nested bucket already laid out, whose root page is `root`: only its
  // header is written (its items are ignored). For writers that keep an
  // unchanged bucket's pages from one commit to the next.
  BucketSpec& ExistingRoot(uint64_t root);

  struct Item {
    std::string key;
    bool is_bucket = false;
    std::string value;                  // plain value
    std::shared_ptr<BucketSpec> child;  // nested bucket; none: `value` is its stored value
  };
  // In insertion order; Build lays them out sorted bytewise (duplicate keys
  // abort: the file format has none).
  const std::vector<Item>& items() const { return items_; }

  bool force_inline = false;
  bool never_inline = false;
  size_t max_keys_per_leaf = 0;
  size_t max_keys_per_branch = 0;
  std::vector<size_t> empty_leaf_after;
  uint64_t existing_root = 0;

 private:
  std::vector<Item> items_;
};

struct WriterOptions {
  uint32_t page_size = 4096;
  // The meta with this txid goes to page txid % 2; the other meta gets
  // txid - 1 (0 when txid is 0, so the current one stays on page 0).
  uint64_t txid = 1;
  // false: the older meta points at a root of its own, an empty leaf page
  // (Layout::previous_root), as if the previous commit were an empty store;
  // the free list then lists that page, as the store frees the pages a
  // commit replaces.
  bool both_metas_current = true;
  // Every nested-bucket value (paged header or inline image) starts at an
  // address that is not a multiple of 8: a pad byte goes before the key of
  // such an element when needed. Positions stay exact, only the packing
  // gains a gap, so a reader has to follow pos and copy the value.
  bool unaligned_nested_values = false;
};

// One branch or leaf page as written: its kind ('b' or 'l'), the path of
// the bucket that owns it (joined with "/", "" = the root bucket), its
// elements, overflow slots and level (0 for a leaf, a branch one above its
// children).
struct PageNote {
  char kind = 'l';
  std::string owner;
  uint16_t count = 0;
  uint32_t overflow = 0;
  uint8_t level = 0;
};

// What the writer laid out for one bucket with pages of its own (those of
// its nested buckets not included).
struct BucketPages {
  uint64_t branch_pages = 0, leaf_pages = 0;
  uint64_t overflow_slots = 0;  // further slots its pages run into
  // Page header, elements, keys and values (pad bytes included) of each page.
  uint64_t used_bytes = 0;
  uint64_t keys = 0;             // elements of its leaves
  uint64_t depth = 0;            // levels of its tree
  uint64_t overflow_values = 0;  // elements whose data runs past the first slot of their page
};

// Where things landed, so tests can damage specific pages.
struct Layout {
  uint32_t page_size = 0;
  uint64_t page_count = 0;  // high-water mark
  // Root page id of each bucket that has pages, keyed by its path joined
  // with "/" ("" = the root bucket).
  std::map<std::string, uint64_t> bucket_roots;
  // The pages of each such bucket, keyed the same way.
  std::map<std::string, BucketPages> bucket_pages;
  // Page ids (first slot). A page that spans more than one slot appears in
  // its kind's list and in overflow_pages; empty leaves are in leaf_pages.
  std::vector<uint64_t> branch_pages, leaf_pages, overflow_pages;
  // Paths of inline buckets (no pages of their own), in the order written.
  std::vector<std::string> inline_buckets;
  // Root of the older meta when both_metas_current is false, else 0.
  uint64_t previous_root = 0;
  // Every branch and leaf page written, by its first slot.
  std::map<uint64_t, PageNote> pages;
};

struct Image {
  std::string bytes;
  Layout layout;
};

Image Build(const BucketSpec& root, const WriterOptions& options = {});

// The stored value of a chain of `depth` (at least 1) inline buckets, each
// holding the next under `key`, the innermost holding the plain value
// `leaf_value` under `leaf_key`: a sound structure, laid out in time and
// memory linear in its size (BucketSpec::NestStored puts it in a bucket).
// Each level starts a multiple of 8 bytes into the one above (pad bytes
// before the key), so every level keeps the alignment of the outermost
// value: Build's unaligned_nested_values makes them all unaligned.
std::string InlineChain(size_t depth, std::string_view key, std::string_view leaf_key,
                        std::string_view leaf_value);

// Lays out the pages of root (and of its nested buckets) in `file`, an
// image of a whole store file that grows as needed, at page ids handed out
// by allocate(slots) (the first of `slots` consecutive pages). Yields the
// root page id. For writers that commit again and again into one file.
// With first_page, `file` holds only the pages from that id on, and
// allocate must hand out no lower id: a generator of a file larger than
// memory writes one window at a time to disk.
// With layout, what was written is recorded there.
uint64_t WriteTree(const BucketSpec& root, uint32_t page_size,
                   const std::function<uint64_t(size_t)>& allocate, std::string& file,
                   uint64_t first_page = 0, Layout* layout = nullptr);

// A file holding two committed states, as a store leaves it after a
// commit: the older one (transaction options.txid - 1) laid out by Build,
// then the newer one (options.txid) after it, copy-on-write: its own free
// list page and its pages past the older state's, while buckets given
// ExistingRoot (a root from older.bucket_roots) keep the older state's
// pages, which both states then share. The newer free list lists every
// page of the older state the newer one no longer reaches. Each meta page
// names one state: the newer in slot txid % 2.
struct TwoStates {
  Image image;   // the whole file; image.layout is the newer state's
  Layout older;  // the older state's pages
  uint64_t older_freelist = 0, newer_freelist = 0;
  std::vector<uint64_t> freed;  // listed in the newer free list
};
TwoStates BuildTwoStates(const BucketSpec& older,
                         const std::function<BucketSpec(const Layout& older)>& newer,
                         const WriterOptions& options = {});
// Lays out trees one after another in fresh pages, from first_page on, each
// into a window of its own: a generator of a file larger than memory writes
// each window to the file at its first page and lets it go. The pages are
// those Build would give for the same trees in the same order.
class WindowWriter {
 public:
  struct Window {
    uint64_t first_page = 0;  // where bytes go in the file
    uint64_t root = 0;        // the tree's root page
    std::string bytes;
  };
  WindowWriter(uint32_t page_size, uint64_t first_page)
      : page_size_(page_size), next_(first_page) {}
  Window Write(const BucketSpec& tree);
  // The first page not yet written: the high-water mark once all is written.
  uint64_t next_page() const { return next_; }

 private:
  uint32_t page_size_;
  uint64_t next_;
};

// A whole file whose root bucket holds a chain of `depth` nested buckets,
// each with a leaf page of its own and holding the next under `key`, the
// innermost holding `leaf_key` = `leaf_value`: a sound file, laid out
// without recursion, so at any depth. layout.leaf_pages lists each
// bucket's page, the innermost first and the root bucket's last.
Image PagedChain(size_t depth, std::string_view key, std::string_view leaf_key,
                 std::string_view leaf_value, uint32_t page_size = 4096);

// The meta page `id` (0 or 1) of a commit, checksum included.
void WriteMetaPage(char* page, uint64_t id, uint32_t page_size, uint64_t root, uint64_t freelist,
                   uint64_t pgid, uint64_t txid);
// Writes an image to a file; returns false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);
// Writes bytes over the start of an existing file, never shortening it (a
// file another process maps cannot be cut on Windows), as a writer that
// commits in place does; returns false on failure.
bool OverwriteFile(const std::string& path, const std::string& bytes);

// Damage knobs on a built image (page ids relative to the image's page size).
// A page or meta index outside the image aborts: that is a bug in the test.
namespace damage {
void SetMagic(Image& img, int meta_page, uint32_t magic);      // no checksum fix-up
void SetVersion(Image& img, int meta_page, uint32_t version);  // no checksum fix-up
void BreakChecksum(Image& img, int meta_page);
void SetMetaTxid(Image& img, int meta_page, uint64_t txid);       // checksum recomputed
void SetMetaRoot(Image& img, int meta_page, uint64_t root);       // checksum recomputed
void SetMetaPageSize(Image& img, int meta_page, uint32_t ps);     // checksum recomputed
void SetMetaHighWater(Image& img, int meta_page, uint64_t pgid);  // checksum recomputed
// The free list (page 2) lists exactly these ids, in this order.
void SetFreeList(Image& img, const std::vector<uint64_t>& ids);
void SetPageHeader(Image& img, uint64_t page, uint16_t flags, uint16_t count, uint32_t overflow);
void SetPageFlags(Image& img, uint64_t page, uint16_t flags);
void SetPageCount(Image& img, uint64_t page, uint16_t count);
void SetPageOverflow(Image& img, uint64_t page, uint32_t overflow);
// Element i of a branch or leaf page: raw fields.
void SetLeafElement(Image& img, uint64_t page, int i, uint32_t flags, uint32_t pos, uint32_t ksize,
                    uint32_t vsize);
void SetBranchChild(Image& img, uint64_t page, int i, uint64_t child);
void SetBranchElementPos(Image& img, uint64_t page, int i, uint32_t pos, uint32_t ksize);
// Zeros one page slot: a page a torn commit never wrote.
void ZeroPage(Image& img, uint64_t page);
}  // namespace damage

// FNV-1a 64 of the first 56 bytes of a meta record.
uint64_t MetaChecksum(const uint8_t* record);

}  // namespace vorn::dbwriter
