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
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::testsupport {

class BucketSpec {
 public:
  // A plain value under key (bytes as given, tag byte included if any).
  BucketSpec& Put(std::string key, std::string value);
  // A nested bucket under key.
  BucketSpec& Nest(std::string key, BucketSpec child);
  // Access to a nested bucket added earlier (for building deep trees).
  BucketSpec& Child(const std::string& key);

  // Layout knobs for this bucket.
  BucketSpec& ForceInline(bool on = true);     // inline even if large
  BucketSpec& NeverInline(bool on = true);     // own pages even if small
  BucketSpec& MaxKeysPerLeaf(size_t n);        // split leaves after n keys (0 = by page size)
  BucketSpec& MaxKeysPerBranch(size_t n);      // split branches after n children (0 = by size)
  BucketSpec& EmptyLeafAfter(size_t leaf_index);  // insert an empty leaf after that leaf

  struct Item {
    std::string key;
    bool is_bucket = false;
    std::string value;                   // plain value
    std::shared_ptr<BucketSpec> child;   // nested bucket
  };
  const std::vector<Item>& items() const { return items_; }  // sorted by key on Build

  bool force_inline = false;
  bool never_inline = false;
  size_t max_keys_per_leaf = 0;
  size_t max_keys_per_branch = 0;
  std::vector<size_t> empty_leaf_after;

 private:
  std::vector<Item> items_;
};

struct WriterOptions {
  uint32_t page_size = 4096;
  uint64_t txid = 1;            // txid of the current meta; the other meta gets txid - 1
  bool both_metas_current = true;  // both metas point at the same root
  bool unaligned_nested_values = false;  // place nested-bucket values at odd addresses
};

// Where things landed, so tests can damage specific pages.
struct Layout {
  uint32_t page_size = 0;
  uint64_t page_count = 0;  // high-water mark
  // Root page id of each bucket that has pages, keyed by its path joined
  // with "/" ("" = the root bucket).
  std::map<std::string, uint64_t> bucket_roots;
  std::vector<uint64_t> branch_pages, leaf_pages, overflow_pages;  // page ids (first slot)
};

struct Image {
  std::string bytes;
  Layout layout;
};

Image Build(const BucketSpec& root, const WriterOptions& options = {});
// Writes an image to a file; returns false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);

// Damage knobs on a built image (page ids relative to the image's page size).
namespace damage {
void SetMagic(Image& img, int meta_page, uint32_t magic);      // no checksum fix-up
void SetVersion(Image& img, int meta_page, uint32_t version);  // no checksum fix-up
void BreakChecksum(Image& img, int meta_page);
void SetMetaTxid(Image& img, int meta_page, uint64_t txid);    // checksum recomputed
void SetMetaRoot(Image& img, int meta_page, uint64_t root);    // checksum recomputed
void SetMetaPageSize(Image& img, int meta_page, uint32_t ps);  // checksum recomputed
void SetPageHeader(Image& img, uint64_t page, uint16_t flags, uint16_t count, uint32_t overflow);
void SetPageFlags(Image& img, uint64_t page, uint16_t flags);
void SetPageCount(Image& img, uint64_t page, uint16_t count);
void SetPageOverflow(Image& img, uint64_t page, uint32_t overflow);
// Element i of a branch or leaf page: raw fields.
void SetLeafElement(Image& img, uint64_t page, int i, uint32_t flags, uint32_t pos, uint32_t ksize,
                    uint32_t vsize);
void SetBranchChild(Image& img, uint64_t page, int i, uint64_t child);
void SetBranchElementPos(Image& img, uint64_t page, int i, uint32_t pos, uint32_t ksize);
}  // namespace damage

// FNV-1a 64 of the first 56 bytes of a meta record.
uint64_t MetaChecksum(const uint8_t* record);

}  // namespace vorn::testsupport
