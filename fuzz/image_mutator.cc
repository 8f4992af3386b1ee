#include "fuzz/image_mutator.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codec/typed_bucket.h"
#include "pagestore/page.h"

namespace vorn::fuzz {

namespace {

namespace ps = pagestore;

// What a field means decides which values are worth trying in it.
enum class Kind : uint8_t {
  kMagic,
  kVersion,
  kPageSize,
  kOpaque,   // a number with no special values: sequence, meta flags, own id
  kPageRef,  // a page id: meta root and free list, branch child, bucket root, free id
  kHighWater,
  kTxid,
  kPageFlags,
  kCount,
  kOverflow,
  kLeafFlags,
  kPos,   // distance from an element to its key
  kSize,  // key or value length
  kTag,   // the type byte of a stored value
  kByte,  // a byte of a key or payload
  kDatetimeVersion,
  kBigEndian,  // a datetime payload number
};

struct Field {
  size_t offset = 0;
  uint8_t width = 0;
  Kind kind = Kind::kOpaque;
  uint64_t room = 0;  // kPos, kSize: bytes from the element to the end of its page
};

// A branch or leaf page, or an inline bucket's page image.
struct Page {
  size_t offset = 0;
  size_t extent = 0;
  bool leaf = false;
  uint32_t elements = 0;  // elements whose 16 bytes lie within the extent
};

// Everything found in one image.
struct Map {
  uint64_t page_size = 0;
  uint64_t slots = 0;  // whole page slots in the image
  std::vector<Field> fields;
  std::vector<Page> pages;
};

constexpr int kMaxInlineDepth = 4;
constexpr size_t kMaxFreeIds = 64;

uint64_t PageSizeOf(const uint8_t* data, size_t size) {
  constexpr size_t field = ps::metaRecordOffset + ps::metaPageSizeOffset;
  if (size >= ps::metaRecordOffset + ps::metaRecordSize) {
    const uint32_t page_size = ps::load<uint32_t>(data + field);
    if (ps::plausiblePageSize(page_size)) return page_size;
  }
  return 4096;
}

// Finds the fields of an image by following its pages as a reader would,
// without trusting any of them: whatever lies outside the image is left out.
class Scanner {
 public:
  Scanner(const uint8_t* data, size_t size) : d_(data), size_(size) {}

  Map Scan() {
    map_.page_size = PageSizeOf(d_, size_);
    map_.slots = size_ / map_.page_size;
    Meta(0);
    Meta(map_.page_size);
    for (uint64_t i = 2; i < map_.slots;) i += 1 + Slot(i * map_.page_size);
    return std::move(map_);
  }

 private:
  void Add(size_t offset, uint8_t width, Kind kind, uint64_t room = 0) {
    if (offset <= size_ && width <= size_ - offset)
      map_.fields.push_back({offset, width, kind, room});
  }

  void Meta(size_t page) {
    const size_t r = page + ps::metaRecordOffset;
    if (r + ps::metaRecordSize > size_) return;
    Add(page + ps::pageFlagsOffset, 2, Kind::kPageFlags);
    Add(r + ps::metaMagicOffset, 4, Kind::kMagic);
    Add(r + ps::metaVersionOffset, 4, Kind::kVersion);
    Add(r + ps::metaPageSizeOffset, 4, Kind::kPageSize);
    Add(r + ps::metaFlagsOffset, 4, Kind::kOpaque);
    Add(r + ps::metaRootOffset + ps::bucketRootOffset, 8, Kind::kPageRef);
    Add(r + ps::metaRootOffset + ps::bucketSequenceOffset, 8, Kind::kOpaque);
    Add(r + ps::metaFreelistOffset, 8, Kind::kPageRef);
    Add(r + ps::metaPgidOffset, 8, Kind::kHighWater);
    Add(r + ps::metaTxidOffset, 8, Kind::kTxid);
  }

  // The page in the slot at `offset`; returns the further slots it covers.
  uint64_t Slot(size_t offset) {
    const uint16_t flags = ps::pageFlags(d_ + offset);
    const uint64_t overflow = ps::pageOverflow(d_ + offset);
    const uint64_t covered = std::min<uint64_t>(overflow, map_.slots);
    const size_t extent =
        static_cast<size_t>(std::min<uint64_t>((covered + 1) * map_.page_size, size_ - offset));
    switch (flags) {
      case ps::leafPageFlag:
        Header(offset, false);
        Leaf(offset, extent, 0);
        return covered;
      case ps::branchPageFlag:
        Header(offset, false);
        Branch(offset, extent);
        return covered;
      case ps::freelistPageFlag:
        Header(offset, false);
        Freelist(offset, extent);
        return covered;
      default:
        return 0;
    }
  }

  void Header(size_t offset, bool inline_image) {
    if (!inline_image) Add(offset + ps::pageIdOffset, 8, Kind::kOpaque);
    Add(offset + ps::pageFlagsOffset, 2, Kind::kPageFlags);
    Add(offset + ps::pageCountOffset, 2, Kind::kCount);
    if (!inline_image) Add(offset + ps::pageOverflowOffset, 4, Kind::kOverflow);
  }

  uint32_t ElementsWithin(size_t offset, size_t extent) const {
    if (extent < ps::pageHeaderSize) return 0;
    const uint64_t fit = (extent - ps::pageHeaderSize) / ps::leafPageElementSize;
    return static_cast<uint32_t>(std::min<uint64_t>(ps::pageCount(d_ + offset), fit));
  }

  void Leaf(size_t offset, size_t extent, int depth) {
    const uint32_t n = ElementsWithin(offset, extent);
    map_.pages.push_back({offset, extent, true, n});
    for (uint32_t i = 0; i < n; ++i) {
      const size_t e = offset + ps::pageHeaderSize + size_t{i} * ps::leafPageElementSize;
      const uint64_t room = extent - (e - offset);
      Add(e + ps::leafFlagsOffset, 4, Kind::kLeafFlags);
      Add(e + ps::leafPosOffset, 4, Kind::kPos, room);
      Add(e + ps::leafKsizeOffset, 4, Kind::kSize, room);
      Add(e + ps::leafVsizeOffset, 4, Kind::kSize, room);
      uint32_t flags = 0;
      ByteView key, value;
      if (!ps::leafElementAt(d_ + offset, extent, i, &flags, &key, &value)) continue;
      KeyBytes(Offset(key.data()), key.size());
      const size_t v = Offset(value.data());
      if ((flags & ps::bucketLeafFlag) == 0) {
        Value(v, value.size());
      } else if (value.size() >= ps::bucketHeaderSize) {
        Add(v + ps::bucketRootOffset, 8, Kind::kPageRef);
        Add(v + ps::bucketSequenceOffset, 8, Kind::kOpaque);
        const bool inline_bucket = ps::load<uint64_t>(d_ + v + ps::bucketRootOffset) == 0;
        const size_t image = v + ps::bucketHeaderSize,
                     image_size = value.size() - ps::bucketHeaderSize;
        if (inline_bucket && depth < kMaxInlineDepth && image_size >= ps::pageHeaderSize) {
          Header(image, true);
          Leaf(image, image_size, depth + 1);
        }
      }
    }
  }

  void Branch(size_t offset, size_t extent) {
    const uint32_t n = ElementsWithin(offset, extent);
    map_.pages.push_back({offset, extent, false, n});
    for (uint32_t i = 0; i < n; ++i) {
      const size_t e = offset + ps::pageHeaderSize + size_t{i} * ps::branchPageElementSize;
      const uint64_t room = extent - (e - offset);
      Add(e + ps::branchPosOffset, 4, Kind::kPos, room);
      Add(e + ps::branchKsizeOffset, 4, Kind::kSize, room);
      Add(e + ps::branchChildOffset, 8, Kind::kPageRef);
      ByteView key;
      uint64_t child = 0;
      if (ps::branchElementAt(d_ + offset, extent, i, &key, &child))
        KeyBytes(Offset(key.data()), key.size());
    }
  }

  void Freelist(size_t offset, size_t extent) {
    size_t ids = offset + ps::freelistIdsOffset;
    uint64_t count = ps::pageCount(d_ + offset);
    if (count == ps::freelistCountEscape) {
      Add(ids, 8, Kind::kCount);
      if (ids + 8 > size_) return;
      count = ps::load<uint64_t>(d_ + ids);
      ids += 8;
    }
    const uint64_t fit = (offset + extent > ids) ? (offset + extent - ids) / 8 : 0;
    const uint64_t n = std::min<uint64_t>({count, fit, kMaxFreeIds});
    for (uint64_t i = 0; i < n; ++i) Add(ids + 8 * i, 8, Kind::kPageRef);
  }

  // A stored value: its tag, and the payload's fields as its type lays them out.
  void Value(size_t v, size_t size) {
    if (size == 0) return;
    Add(v, 1, Kind::kTag);
    const size_t p = v + 1, n = size - 1;
    switch (d_[v]) {
      case codec::TypeTime:
        if (n < codec::datetimeV1Size) break;
        Add(p + codec::datetimeVersionOffset, 1, Kind::kDatetimeVersion);
        Add(p + codec::datetimeSecondsOffset, 8, Kind::kBigEndian);
        Add(p + codec::datetimeNanosOffset, 4, Kind::kBigEndian);
        Add(p + codec::datetimeZoneMinutesOffset, 2, Kind::kBigEndian);
        if (n >= codec::datetimeV2Size) Add(p + codec::datetimeZoneSecondsOffset, 1, Kind::kByte);
        return;
      case codec::TypeInt32:
      case codec::TypeInt64:
      case codec::TypeFloat64:
        if (n == 4 || n == 8) {
          Add(p, static_cast<uint8_t>(n), Kind::kOpaque);
          return;
        }
        break;
      default:
        break;
    }
    KeyBytes(p, n);
  }

  // First, middle and last byte: enough to move a key in the order or to
  // put a control character or broken UTF-8 into a text.
  void KeyBytes(size_t offset, size_t size) {
    if (size == 0) return;
    Add(offset, 1, Kind::kByte);
    if (size > 2) Add(offset + size / 2, 1, Kind::kByte);
    if (size > 1) Add(offset + size - 1, 1, Kind::kByte);
  }

  size_t Offset(const uint8_t* p) const { return static_cast<size_t>(p - d_); }

  const uint8_t* d_;
  size_t size_;
  Map map_;
};

class Mutator {
 public:
  Mutator(uint8_t* data, size_t size, size_t max_size, unsigned seed)
      : d_(data), size_(size), max_(max_size), rng_(seed), map_(Scanner(data, size).Scan()) {}

  bool Recognised() const { return map_.slots >= 2 && !map_.fields.empty(); }

  // One change: most often a field, sometimes pages or elements as a whole.
  void Once() {
    switch (Below(12)) {
      case 0:
        CopySlot();
        break;
      case 1:
        MoveElement();
        break;
      case 2:
        Resize();
        break;
      case 3:
        ShareChildren();
        break;
      case 4:
        LayInlineChain();
        break;
      default:
        ChangeField();
        break;
    }
  }

  size_t size() const { return size_; }

 private:
  uint64_t Below(uint64_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_);
  }
  uint64_t Random64() { return (uint64_t{rng_()} << 32) ^ rng_(); }
  template <typename T>
  T Pick(std::initializer_list<T> values) {
    return *(values.begin() + Below(values.size()));
  }

  uint64_t Read(const Field& f) const {
    uint64_t v = 0;
    for (uint8_t i = 0; i < f.width; ++i) {
      const uint8_t b = d_[f.offset + (f.kind == Kind::kBigEndian ? f.width - 1 - i : i)];
      v |= uint64_t{b} << (8 * i);
    }
    return v;
  }

  void Write(const Field& f, uint64_t v) {
    for (uint8_t i = 0; i < f.width; ++i) {
      d_[f.offset + (f.kind == Kind::kBigEndian ? f.width - 1 - i : i)] =
          static_cast<uint8_t>(v >> (8 * i));
    }
  }

  void ChangeField() {
    const Field& f = map_.fields[Below(map_.fields.size())];
    const uint64_t old = Read(f);
    Write(f, Below(4) == 0 ? Generic(old, f.width) : Meaningful(f, old));
  }

  uint64_t Generic(uint64_t v, uint8_t width) {
    const uint64_t delta = 1 + Below(16);
    switch (Below(7)) {
      case 0:
        return 0;
      case 1:
        return ~uint64_t{0};
      case 2:
        return v + delta;
      case 3:
        return v - delta;
      case 4:
        return v ^ (uint64_t{1} << Below(8 * width));
      case 5:
        return uint64_t{1} << (8 * width - 1);
      default:
        return Random64();
    }
  }

  uint64_t SomePage() {
    const uint64_t n = map_.slots;
    switch (Below(6)) {
      case 0:
        return Pick<uint64_t>({0, 1, 2});
      case 1:
        return n;  // just past the end
      case 2:
        return n + 1 + Below(4);
      case 3:
        return ps::maxMapSize / map_.page_size + Below(3);
      case 4:
        if (!map_.pages.empty())
          return map_.pages[Below(map_.pages.size())].offset / map_.page_size;
        [[fallthrough]];
      default:
        return Below(n);
    }
  }

  uint64_t Meaningful(const Field& f, uint64_t v) {
    switch (f.kind) {
      case Kind::kMagic:
        return Below(2) ? ps::magic : ps::magic ^ (1u << Below(32));
      case Kind::kVersion:
        return Pick<uint64_t>({1, 2, 3, 0});
      case Kind::kPageSize:
        return Pick<uint64_t>({256, 511, 512, 1024, 2048, 4096, 8192, 65536, 1u << 20, 1u << 21,
                               map_.page_size * 2, map_.page_size / 2});
      case Kind::kPageRef:
        return SomePage();
      case Kind::kHighWater:
        return Pick<uint64_t>(
            {0, 1, 2, 3, map_.slots - 1, map_.slots + 1, map_.slots + 64, Below(map_.slots + 2)});
      case Kind::kTxid:
        return Pick<uint64_t>({v + 1, v - 1, v + 2, v - 2, 0, ~uint64_t{0}});
      case Kind::kPageFlags:
        return Pick<uint64_t>({ps::branchPageFlag, ps::leafPageFlag, ps::metaPageFlag,
                               ps::freelistPageFlag, 0, 0x03, 0x12, 0x8000});
      case Kind::kCount:
        return Pick<uint64_t>({0, 1, v + 1, v - 1, v * 2, 0xFFFF, Below(64)});
      case Kind::kOverflow:
        return Pick<uint64_t>({0, 1, 2, 3, map_.slots, 0xFFFFFFFF, Below(map_.slots)});
      case Kind::kLeafFlags:
        return Pick<uint64_t>({v ^ ps::bucketLeafFlag, 0, ps::bucketLeafFlag, 2, 0xFFFFFFFF});
      case Kind::kPos:
      case Kind::kSize:
        // Ending exactly at the page's end, just past it, or shifted by an
        // element; and lengths no page could hold.
        return Pick<uint64_t>({f.room, f.room - 1, f.room + 1, f.room - ps::leafPageElementSize,
                               v + 1, v - 1, v + 16, v - 16, 0, ps::maxAllocSize,
                               ps::maxAllocSize + 1, 0xFFFFFFFF});
      case Kind::kTag:
        // Mostly a defined tag; otherwise zero, the first undefined ones, or high bytes.
        return Below(4) ? codec::TypeFirst + Below(codec::TypeLast - codec::TypeFirst + 1)
                        : Pick<uint64_t>({0, codec::TypeLast + 1u, 0xC8, 0xFF});
      case Kind::kDatetimeVersion:
        return Below(4);
      case Kind::kBigEndian:
        if (f.width == 4) return Pick<uint64_t>({999999999, 1000000000, 0, v + 1});
        if (f.width == 2) return Pick<uint64_t>({0xFFFF, 0, 0x8000, 0x7FFF, 840, 0xFCC4});
        return Pick<uint64_t>({0, v + 86400, v - 86400, 0x8000000000000000, 0x7FFFFFFFFFFFFFFF,
                               63082281600, 315537897599, 315537897600});
      case Kind::kByte:
        return Pick<uint64_t>(
            {0, 0xFF, 0x80, 0xC3, '\n', '\t', 0x1B, 0x7F, ' ', '"', '.', v + 1, v - 1, Below(256)});
      case Kind::kOpaque:
        break;
    }
    return Generic(v, f.width);
  }

  // A whole page slot copied over or swapped with another, or zeroed.
  void CopySlot() {
    if (map_.slots < 3) return ChangeField();
    const size_t n = map_.page_size;
    const size_t from = Below(map_.slots) * n, to = (2 + Below(map_.slots - 2)) * n;
    if (from == to) return;
    switch (Below(3)) {
      case 0:
        std::memmove(d_ + to, d_ + from, n);
        break;
      case 1:
        std::swap_ranges(d_ + from, d_ + from + n, d_ + to);
        break;
      default:
        std::memset(d_ + to + ps::pageHeaderSize, 0, n - ps::pageHeaderSize);
        break;
    }
  }

  // Element j copied over element i, or the two swapped, with their key
  // positions moved along so the keys stay the same: duplicate keys and
  // keys out of order.
  void MoveElement() {
    std::vector<const Page*> candidates;
    for (const Page& p : map_.pages) {
      if (p.elements >= 2) candidates.push_back(&p);
    }
    if (candidates.empty()) return ChangeField();
    const Page& p = *candidates[Below(candidates.size())];
    const uint32_t i = static_cast<uint32_t>(Below(p.elements)),
                   j = static_cast<uint32_t>(Below(p.elements));
    if (i == j) return;
    uint8_t* a = Element(p, i);
    uint8_t* b = Element(p, j);
    const size_t pos = p.leaf ? ps::leafPosOffset : ps::branchPosOffset;
    const int64_t shift = (int64_t{j} - int64_t{i}) * static_cast<int64_t>(ps::leafPageElementSize);
    uint8_t copy[ps::leafPageElementSize];
    std::memcpy(copy, b, sizeof copy);
    if (Below(2)) {
      std::memcpy(b, a, sizeof copy);
      ps::store<uint32_t>(b + pos, static_cast<uint32_t>(ps::load<uint32_t>(b + pos) - shift));
    }
    std::memcpy(a, copy, sizeof copy);
    ps::store<uint32_t>(a + pos, static_cast<uint32_t>(ps::load<uint32_t>(a + pos) + shift));
  }

  // Pages of the file (not inline images) of one kind with elements.
  std::vector<const Page*> FilePages(bool leaf) const {
    std::vector<const Page*> out;
    for (const Page& p : map_.pages) {
      if (p.leaf == leaf && p.elements > 0 && p.offset % map_.page_size == 0) out.push_back(&p);
    }
    return out;
  }

  // One branch page's children copied into another's: distinct parents
  // (of one bucket or of two) that lead to the same pages below.
  void ShareChildren() {
    const std::vector<const Page*> branches = FilePages(false);
    if (branches.size() < 2) return ChangeField();
    const Page& from = *branches[Below(branches.size())];
    const Page& to = *branches[Below(branches.size())];
    if (&from == &to) return;
    for (uint32_t i = 0; i < std::min(from.elements, to.elements); ++i) {
      std::memcpy(Element(to, i) + ps::branchChildOffset, Element(from, i) + ps::branchChildOffset,
                  8);
    }
  }

  // A leaf page made into one key whose value is a chain of inline buckets
  // nested as deep as the page holds, most levels at unaligned addresses
  // (sound, or a start for other changes to damage).
  void LayInlineChain() {
    const std::vector<const Page*> leaves = FilePages(true);
    if (leaves.empty()) return ChangeField();
    const Page& p = *leaves[Below(leaves.size())];
    constexpr size_t kLevel =
        ps::bucketHeaderSize + ps::pageHeaderSize + ps::leafPageElementSize + 1;
    constexpr size_t kInnermost = kLevel + 2;  // its key, then a one-byte string
    const size_t key = ps::pageHeaderSize + ps::leafPageElementSize;  // within the page
    const size_t extent = std::min<size_t>(p.extent, map_.page_size);
    if (extent < key + 1 + kInnermost) return ChangeField();
    const size_t most = 1 + (extent - key - 1 - kInnermost) / kLevel;
    const size_t depth = Below(4) ? most : 1 + Below(most);
    const size_t chain = (depth - 1) * kLevel + kInnermost;
    uint8_t* page = d_ + p.offset;
    auto element = [](uint8_t* e, uint32_t flags, size_t vsize) {
      ps::store<uint32_t>(e + ps::leafFlagsOffset, flags);
      ps::store<uint32_t>(e + ps::leafPosOffset, static_cast<uint32_t>(ps::leafPageElementSize));
      ps::store<uint32_t>(e + ps::leafKsizeOffset, 1);
      ps::store<uint32_t>(e + ps::leafVsizeOffset, static_cast<uint32_t>(vsize));
    };
    ps::store<uint16_t>(page + ps::pageCountOffset, 1);
    element(page + ps::pageHeaderSize, ps::bucketLeafFlag, chain);
    page[key] = 'n';
    for (size_t i = 0; i < depth; ++i) {
      uint8_t* level = page + key + 1 + i * kLevel;
      std::memset(level, 0, ps::bucketHeaderSize + ps::pageHeaderSize);  // root 0: inline
      uint8_t* image = level + ps::bucketHeaderSize;
      ps::store<uint16_t>(image + ps::pageFlagsOffset, ps::leafPageFlag);
      ps::store<uint16_t>(image + ps::pageCountOffset, 1);
      const bool last = i + 1 == depth;
      element(image + ps::pageHeaderSize, last ? 0 : ps::bucketLeafFlag,
              last ? 2 : chain - (i + 1) * kLevel);
      uint8_t* k = image + ps::pageHeaderSize + ps::leafPageElementSize;
      k[0] = last ? 'k' : 'n';
      if (last) {
        k[1] = codec::TypeString;
        k[2] = 'v';
      }
    }
  }

  uint8_t* Element(const Page& p, uint32_t i) {
    return d_ + p.offset + ps::pageHeaderSize + size_t{i} * ps::leafPageElementSize;
  }

  // The file cut short, at a page boundary or inside a page, or grown by a
  // copy of one of its pages.
  void Resize() {
    const size_t n = map_.page_size;
    switch (Below(3)) {
      case 0:
        size_ = (1 + Below(map_.slots)) * n;
        break;
      case 1:
        size_ -= Below(std::min<size_t>(size_, n));
        break;
      default:
        if (size_ + n > max_) return ChangeField();
        std::memmove(d_ + size_, d_ + Below(map_.slots) * n, n);
        size_ += n;
        break;
    }
  }

  uint8_t* d_;
  size_t size_;
  size_t max_;
  std::mt19937 rng_;
  Map map_;
};

}  // namespace

void RepairMetaChecksums(uint8_t* data, size_t size) {
  auto repair = [&](size_t page_offset) {
    const size_t record = page_offset + ps::metaRecordOffset;
    if (record + ps::metaRecordSize > size) return;
    ps::store<uint64_t>(data + record + ps::metaChecksumOffset, ps::sum64(data + record));
  };
  repair(0);
  repair(PageSizeOf(data, size));
}

size_t MutateImage(uint8_t* data, size_t size, size_t max_size, unsigned seed,
                   const ByteMutator& bytes) {
  Mutator m(data, size, max_size, seed);
  // Now and then plain bytes, for what the structure does not name.
  if (!m.Recognised() || seed % 8 == 0) {
    size = bytes(data, size, max_size);
  } else {
    const int changes = 1 + static_cast<int>((seed >> 3) % 3);
    for (int i = 0; i < changes; ++i) m.Once();
    size = m.size();
  }
  RepairMetaChecksums(data, size);
  return size;
}

size_t CrossImages(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size, uint8_t* out,
                   size_t max_out, unsigned seed) {
  std::mt19937 rng(seed);
  auto below = [&](uint64_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
  };
  const size_t size = std::min(a_size, max_out);
  std::memcpy(out, a, size);
  const uint64_t page = PageSizeOf(a, a_size);
  const uint64_t out_slots = size / page, b_slots = b_size / page;
  if (out_slots < 3 || b_slots < 3) return size;
  // A few of b's data pages in place of a's, at the same slot or another.
  const int pages = 1 + static_cast<int>(below(3));
  for (int i = 0; i < pages; ++i) {
    const uint64_t from = 2 + below(b_slots - 2);
    const uint64_t to = below(2) && from < out_slots ? from : 2 + below(out_slots - 2);
    std::memcpy(out + to * page, b + from * page, page);
  }
  RepairMetaChecksums(out, size);
  return size;
}

}  // namespace vorn::fuzz
