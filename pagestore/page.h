// On-disk layouts of the store file: page header, page kinds, meta record,
// branch and leaf elements, bucket header. Every multi-byte field is read
// with memcpy, so a structure may sit at any address without undefined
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

inline constexpr size_t pageHeaderSize = 16;
inline constexpr size_t branchPageElementSize = 16;
inline constexpr size_t leafPageElementSize = 16;
inline constexpr size_t bucketHeaderSize = 16;
inline constexpr size_t metaRecordSize = 64;

inline constexpr uint16_t branchPageFlag = 0x01;
inline constexpr uint16_t leafPageFlag = 0x02;
inline constexpr uint16_t metaPageFlag = 0x04;
inline constexpr uint16_t freelistPageFlag = 0x10;

inline constexpr uint32_t bucketLeafFlag = 0x01;

inline constexpr uint32_t magic = 0xED0CDAED;
inline constexpr uint32_t version = 2;
inline constexpr pgid pgidNoFreelist = ~pgid{0};

inline constexpr uint64_t maxMapSize = 0xFFFFFFFFFFFF;
inline constexpr uint64_t maxAllocSize = 0x7FFFFFFF;
inline constexpr uint64_t maxMmapStep = uint64_t{1} << 30;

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

// Page header fields, at the start of every page.
inline uint16_t pageFlags(const uint8_t* p) { return load<uint16_t>(p + 8); }
inline uint16_t pageCount(const uint8_t* p) { return load<uint16_t>(p + 10); }
inline uint32_t pageOverflow(const uint8_t* p) { return load<uint32_t>(p + 12); }
inline pgid pageId(const uint8_t* p) { return load<uint64_t>(p); }

// Leaf element i of a page that spans `extent` bytes: false unless the
// element's 16 bytes and its key and value all lie within the extent (and
// within maxAllocSize of the element). Positions count from the element.
inline bool leafElementAt(const uint8_t* page, uint64_t extent, uint32_t i, uint32_t* flags,
                          ByteView* key, ByteView* value) {
  uint64_t off = pageHeaderSize + uint64_t{i} * leafPageElementSize;
  if (off + leafPageElementSize > extent) return false;
  const uint8_t* e = page + off;
  uint32_t pos = load<uint32_t>(e + 4), ksize = load<uint32_t>(e + 8),
           vsize = load<uint32_t>(e + 12);
  uint64_t end = uint64_t{pos} + ksize + vsize;
  if (end > maxAllocSize || off + end > extent) return false;
  *flags = load<uint32_t>(e);
  *key = ByteView(e + pos, ksize);
  *value = ByteView(e + pos + ksize, vsize);
  return true;
}

// Branch element i: its key and child, checked as for leaf elements.
inline bool branchElementAt(const uint8_t* page, uint64_t extent, uint32_t i, ByteView* key,
                            uint64_t* child) {
  uint64_t off = pageHeaderSize + uint64_t{i} * branchPageElementSize;
  if (off + branchPageElementSize > extent) return false;
  const uint8_t* e = page + off;
  uint32_t pos = load<uint32_t>(e), ksize = load<uint32_t>(e + 4);
  uint64_t end = uint64_t{pos} + ksize;
  if (end > maxAllocSize || off + end > extent) return false;
  *key = ByteView(e + pos, ksize);
  *child = load<uint64_t>(e + 8);
  return true;
}

// Meta record: a private copy of the 64 bytes at offset 16 of a meta page.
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
};

// FNV-1a 64 over the first 56 bytes of a meta record as stored.
uint64_t sum64(const uint8_t* record);
// Magic, then version, then checksum (0 = none carried).
Status validateMeta(const uint8_t* record);

// "page N: element I out of bounds".
Status elementError(uint64_t page, uint32_t index);

// Builds an error whose text is made with printf-style formatting.
#if defined(__GNUC__)
#ifdef __MINGW32__
// MinGW's "printf" means the Microsoft dialect, which lacks %zu; the C
// library in use is C99's.
Status errorf(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
Status errorf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#endif
#else
Status errorf(const char* fmt, ...);
#endif

}  // namespace vorn::pagestore
