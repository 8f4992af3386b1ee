// The store file's format, written down once: page header and page kinds,
// branch and leaf elements, bucket header, meta record and free list, each
// as a table of offsets with a named constant per field. Every read of the
// file goes through these names. Every multi-byte field is read with
// memcpy, so a structure may sit at any address without undefined
// behaviour; the file is little-endian, as is every host we build for.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_view.h"
#include "base/status.h"

namespace vorn::pagestore {

static_assert(std::endian::native == std::endian::little,
              "the file format is little-endian and read in place");

using pgid = uint64_t;
using txid = uint64_t;

// ---------------------------------------------------------------------------
// Page header: the first 16 bytes of every page. Page i starts at byte
// i * pageSize of the file; a page may run on into `overflow` further page
// slots.
//
//   offset  size  field     meaning
//   0       8     id        the page's own id as written; never trusted: a
//                           page is known by the id it was reached by
//   8       2     flags     the page kind, one of the *PageFlag bits below
//   10      2     count     elements on a branch or leaf page
//   12      4     overflow  further page slots the page occupies
//   16      ...             elements, the meta record or the free list
inline constexpr size_t pageIdOffset = 0;
inline constexpr size_t pageFlagsOffset = 8;
inline constexpr size_t pageCountOffset = 10;
inline constexpr size_t pageOverflowOffset = 12;
inline constexpr size_t pageHeaderSize = 16;

inline constexpr uint16_t branchPageFlag = 0x01;
inline constexpr uint16_t leafPageFlag = 0x02;
inline constexpr uint16_t metaPageFlag = 0x04;
inline constexpr uint16_t freelistPageFlag = 0x10;

// ---------------------------------------------------------------------------
// Branch element: `count` of them follow the header of a branch page, one
// per child, in ascending key order. The key bytes lie `pos` bytes after the
// start of the element itself.
//
//   offset  size  field  meaning
//   0       4     pos    distance from this element to its key
//   4       4     ksize  key length
//   8       8     child  page id of the child holding keys >= this key
inline constexpr size_t branchPosOffset = 0;
inline constexpr size_t branchKsizeOffset = 4;
inline constexpr size_t branchChildOffset = 8;
inline constexpr size_t branchPageElementSize = 16;

// ---------------------------------------------------------------------------
// Leaf element: `count` of them follow the header of a leaf page, in
// ascending key order. The key lies `pos` bytes after the start of the
// element, and the value directly after the key.
//
//   offset  size  field  meaning
//   0       4     flags  bucketLeafFlag: the value is a nested bucket's
//                        header (below), else a plain value
//   4       4     pos    distance from this element to its key
//   8       4     ksize  key length
//   12      4     vsize  value length
inline constexpr size_t leafFlagsOffset = 0;
inline constexpr size_t leafPosOffset = 4;
inline constexpr size_t leafKsizeOffset = 8;
inline constexpr size_t leafVsizeOffset = 12;
inline constexpr size_t leafPageElementSize = 16;

inline constexpr uint32_t bucketLeafFlag = 0x01;

// ---------------------------------------------------------------------------
// Bucket header: the value of a nested bucket's leaf element, and the
// `root` field of the meta record.
//
//   offset  size  field     meaning
//   0       8     root      page id of the bucket's root page; 0: an inline
//                           bucket, whose one leaf page follows the header
//   8       8     sequence  the bucket's sequence counter
//   16      ...             inline bucket only: the page image (header and
//                           leaf elements; its page id and overflow unused)
inline constexpr size_t bucketRootOffset = 0;
inline constexpr size_t bucketSequenceOffset = 8;
inline constexpr size_t bucketHeaderSize = 16;

// ---------------------------------------------------------------------------
// Meta record: 64 bytes after the page header of pages 0 and 1. Writers
// alternate between the two, so one always holds the previous commit; the
// reader takes the one with the higher txid that validates.
//
//   offset  size  field     meaning
//   0       4     magic     always `magic`
//   4       4     version   always `version`
//   8       4     pageSize  page size of this file
//   12      4     flags     no bits defined
//   16      16    root      the root bucket's header (root page, sequence)
//   32      8     freelist  page id of the free list; pgidNoFreelist: none
//   40      8     pgid      high-water mark: one past the highest page id
//   48      8     txid      the transaction that wrote this record
//   56      8     checksum  FNV-1a 64 of bytes 0..55 as stored; 0: none
inline constexpr size_t metaRecordOffset = pageHeaderSize;  // within its page
inline constexpr size_t metaMagicOffset = 0;
inline constexpr size_t metaVersionOffset = 4;
inline constexpr size_t metaPageSizeOffset = 8;
inline constexpr size_t metaFlagsOffset = 12;
inline constexpr size_t metaRootOffset = 16;
inline constexpr size_t metaFreelistOffset = 32;
inline constexpr size_t metaPgidOffset = 40;
inline constexpr size_t metaTxidOffset = 48;
inline constexpr size_t metaChecksumOffset = 56;
inline constexpr size_t metaChecksummedSize = metaChecksumOffset;
inline constexpr size_t metaRecordSize = 64;

inline constexpr uint32_t magic = 0xED0CDAED;
inline constexpr uint32_t version = 2;
inline constexpr pgid pgidNoFreelist = ~pgid{0};

// ---------------------------------------------------------------------------
// Free list: a page of kind freelistPageFlag listing the ids of free pages.
// The checker reads it (every id accounted for, sorted, within bounds); the
// store writes only an empty list: a fresh database's, and a compacted
// copy's (count 0, nothing after the header).
//
//   offset  size       field  meaning
//   16      8 * count  ids    free page ids, ascending; when the header's
//                             count is freelistCountEscape, the first u64
//                             here is the real count and the ids follow it
inline constexpr size_t freelistIdsOffset = pageHeaderSize;
inline constexpr uint16_t freelistCountEscape = 0xFFFF;

// ---------------------------------------------------------------------------

inline constexpr uint64_t maxMapSize = 0xFFFFFFFFFFFF;
inline constexpr uint64_t maxAllocSize = 0x7FFFFFFF;
inline constexpr uint64_t maxMmapStep = uint64_t{1} << 30;

// Opening a file first reads this many bytes, whatever the page size, so a
// shorter file never opens: writers of small files pad them to it.
inline constexpr size_t openProbeSize = 4096;

// Page sizes we accept from a file: anything else is damage.
inline constexpr uint32_t minPageSize = 512;
inline constexpr uint32_t maxPageSize = 1u << 20;
inline bool plausiblePageSize(uint64_t ps) {
  return ps >= minPageSize && ps <= maxPageSize && std::has_single_bit(ps);
}

template <typename T>
inline T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Page header fields.
inline pgid pageId(const uint8_t* p) { return load<uint64_t>(p + pageIdOffset); }
inline uint16_t pageFlags(const uint8_t* p) { return load<uint16_t>(p + pageFlagsOffset); }
inline uint16_t pageCount(const uint8_t* p) { return load<uint16_t>(p + pageCountOffset); }
inline uint32_t pageOverflow(const uint8_t* p) { return load<uint32_t>(p + pageOverflowOffset); }

// A page as the checked accessor hands it out.
struct PageRef {
  const uint8_t* data = nullptr;
  uint64_t extent = 0;  // bytes it may use: page and overflow slots, or the inline image
  uint64_t id = 0;      // the id it was reached by
  uint16_t flags = 0;
  uint16_t count = 0;
  uint32_t overflow = 0;
};

// Leaf element i of a page that spans `extent` bytes: false unless the
// element's 16 bytes and its key and value all lie within the extent (and
// within maxAllocSize of the element). Positions count from the element.
inline bool leafElementAt(const uint8_t* page, uint64_t extent, uint32_t i, uint32_t* flags,
                          ByteView* key, ByteView* value) {
  uint64_t off = pageHeaderSize + uint64_t{i} * leafPageElementSize;
  if (off + leafPageElementSize > extent) return false;
  const uint8_t* e = page + off;
  uint32_t pos = load<uint32_t>(e + leafPosOffset), ksize = load<uint32_t>(e + leafKsizeOffset),
           vsize = load<uint32_t>(e + leafVsizeOffset);
  uint64_t end = uint64_t{pos} + ksize + vsize;
  if (end > maxAllocSize || off + end > extent) return false;
  *flags = load<uint32_t>(e + leafFlagsOffset);
  *key = ByteView(e + pos, ksize);
  *value = ByteView(e + pos + ksize, vsize);
  return true;
}

// Writes the fields of leaf element i, as leafElementAt reads them; the
// key (and the value after it) go `pos` bytes after the element.
inline void putLeafElement(uint8_t* page, uint32_t i, uint32_t flags, uint32_t pos, uint32_t ksize,
                           uint32_t vsize) {
  uint8_t* e = page + pageHeaderSize + uint64_t{i} * leafPageElementSize;
  store(e + leafFlagsOffset, flags);
  store(e + leafPosOffset, pos);
  store(e + leafKsizeOffset, ksize);
  store(e + leafVsizeOffset, vsize);
}

// Branch element i: its key and child, checked as for leaf elements.
inline bool branchElementAt(const uint8_t* page, uint64_t extent, uint32_t i, ByteView* key,
                            uint64_t* child) {
  uint64_t off = pageHeaderSize + uint64_t{i} * branchPageElementSize;
  if (off + branchPageElementSize > extent) return false;
  const uint8_t* e = page + off;
  uint32_t pos = load<uint32_t>(e + branchPosOffset), ksize = load<uint32_t>(e + branchKsizeOffset);
  uint64_t end = uint64_t{pos} + ksize;
  if (end > maxAllocSize || off + end > extent) return false;
  *key = ByteView(e + pos, ksize);
  *child = load<uint64_t>(e + branchChildOffset);
  return true;
}

// Writes the fields of branch element i, as branchElementAt reads them.
inline void putBranchElement(uint8_t* page, uint32_t i, uint32_t pos, uint32_t ksize, pgid child) {
  uint8_t* e = page + pageHeaderSize + uint64_t{i} * branchPageElementSize;
  store(e + branchPosOffset, pos);
  store(e + branchKsizeOffset, ksize);
  store(e + branchChildOffset, child);
}

// A bucket header's fields, read and written.
inline pgid bucketRoot(const uint8_t* header) { return load<uint64_t>(header + bucketRootOffset); }
inline uint64_t bucketSequence(const uint8_t* header) {
  return load<uint64_t>(header + bucketSequenceOffset);
}
inline void putBucketHeader(uint8_t* header, pgid root, uint64_t sequence) {
  store(header + bucketRootOffset, root);
  store(header + bucketSequenceOffset, sequence);
}

// The meta record of a meta page.
inline const uint8_t* metaRecord(const uint8_t* page) { return page + metaRecordOffset; }

// Meta record: a private copy of a record's fields.
struct Meta {
  uint32_t magic = 0;
  uint32_t version = 0;
  uint32_t pageSize = 0;
  uint32_t flags = 0;
  pgid root = 0;  // root bucket header: page id, then sequence
  uint64_t sequence = 0;
  pgid freelist = 0;
  pgid pgid_ = 0;  // high-water mark
  txid txid_ = 0;
  uint64_t checksum = 0;

  static Meta Read(const uint8_t* record);
  // Writes every field; the checksum as given.
  void Write(uint8_t* record) const;
};

// The id and kind of a page, at its start (count and overflow left as they
// are: zero on a fresh page). For writers of new files.
void putPageHeader(uint8_t* page, pgid id, uint16_t flags);
// Every field of a page header, as the pageId ... pageOverflow readers
// read them.
void putPageHeader(uint8_t* page, pgid id, uint16_t flags, uint16_t count, uint32_t overflow);
// Meta page `id` holding the record m, on a zeroed page: with
// freshChecksum the checksum is computed over the record written, else m's
// own (a copy of a record read from a file) is kept.
void putMetaPage(uint8_t* page, pgid id, const Meta& m, bool freshChecksum);

// FNV-1a 64 over the checksummed bytes of a meta record as stored.
uint64_t sum64(const uint8_t* record);
// Magic, then version, then checksum (0 = none carried).
Status validateMeta(const uint8_t* record);

// "page N: element I out of bounds".
Status elementError(uint64_t page, uint32_t index);

// Errors whose text is made with printf-style formatting, one helper per
// kind: the file's contents break the format (corruptionf), or the
// operating system failed or the file changed under the store (ioErrorf).
#if defined(__GNUC__)
#ifdef __MINGW32__
// MinGW's "printf" means the Microsoft dialect, which lacks %zu; the C
// library in use is C99's.
#define VORN_PRINTF_LIKE(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define VORN_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#endif
#else
#define VORN_PRINTF_LIKE(f, a)
#endif
Status corruptionf(const char* fmt, ...) VORN_PRINTF_LIKE(1, 2);
Status ioErrorf(const char* fmt, ...) VORN_PRINTF_LIKE(1, 2);
// The same about one page: the text begins "page N: " and the error carries
// the page's id (Status::page()).
Status pageCorruptionf(uint64_t page, const char* fmt, ...) VORN_PRINTF_LIKE(2, 3);
Status pageIoErrorf(uint64_t page, const char* fmt, ...) VORN_PRINTF_LIKE(2, 3);
#undef VORN_PRINTF_LIKE

}  // namespace vorn::pagestore
