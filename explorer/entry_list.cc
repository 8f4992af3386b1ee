#include "explorer/entry_list.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "explorer/fresh_memory.h"
#include "explorer/type_labels.h"

namespace vorn::explorer {

namespace {

constexpr size_t kMaxBlock = size_t(1) << 20;
// Blocks from this size on are asked for whole (PrepareFreshMemory): a list
// that needs them will fill them.
constexpr size_t kPreparedBlock = size_t(256) << 10;

uint8_t* PutSize(uint8_t* p, uint32_t n) {
  while (n >= 0x80) {
    *p++ = uint8_t(n | 0x80);
    n >>= 7;
  }
  *p++ = uint8_t(n);
  return p;
}

const uint8_t* GetSize(const uint8_t* p, uint32_t* n) {
  uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *p++;
    v |= uint32_t(b & 0x7F) << shift;
    if (b < 0x80) break;
  }
  *n = v;
  return p;
}

// a < b bytewise, as string_view compares, with the common prefix skipped
// eight bytes at a time: neighbouring keys share long prefixes, and this
// runs once for every key listed.
bool BytesLess(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

// Keys are at most 32 KiB in the file format; a larger one (a damaged file)
// is clipped rather than wrapped.
size_t ClippedSize(std::string_view s) {
  return std::min<size_t>(s.size(), std::numeric_limits<uint32_t>::max());
}

}  // namespace

uint8_t* EntryList::Reserve(size_t n) {
  if (n > freeSize_) {
    // A key larger than a block gets a block of its own size; the rest of
    // the current block is given up, which wastes at most one key's worth.
    const size_t size = std::max(n, nextBlock_);
    nextBlock_ = std::min(nextBlock_ * 2, kMaxBlock);
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
    if (size >= kPreparedBlock) PrepareFreshMemory(blocks_.back().get(), size);
    blockFirst_.push_back(size_);
    free_ = blocks_.back().get();
    freeSize_ = size;
  }
  uint8_t* p = free_;
  free_ += n;
  freeSize_ -= n;
  return p;
}

void EntryList::Append(const uint8_t* start, std::string_view name) {
  if (size_ % kChunk == 0) {
    starts_.push_back(std::make_unique_for_overwrite<uint32_t[]>(kChunk));
    // The first chunk serves small lists too; later ones are only made for
    // lists that will fill most of them.
    if (size_ > 0) PrepareFreshMemory(starts_.back().get(), kChunk * sizeof(uint32_t));
  }
  starts_.back()[size_ % kChunk] = uint32_t(start - blocks_.back().get());
  if ((start[0] & kHasValue) == 0) buckets_.push_back(size_);
  ++size_;
  if (sorted_ && size_ > 1 && BytesLess(name, last_)) sorted_ = false;
  last_ = name;
}

void EntryList::Add(std::string_view name, codec::FieldType type, bool hasValue,
                    std::optional<std::string_view> valueString, bool valueCut) {
  const size_t nameSize = ClippedSize(name);
  const std::string_view value = valueString.value_or(std::string_view());
  const size_t kept = std::min(value.size(), kKeptValueBytes);
  uint8_t* start = Reserve(kMaxHead + nameSize + (valueString ? 1 + kept : 0));
  uint8_t* p = start;
  *p++ = uint8_t((hasValue ? kHasValue : 0) | (valueString ? kHasValueString : 0) |
                 (valueCut || kept < value.size() ? kValueCut : 0));
  *p++ = type;
  p = PutSize(p, uint32_t(nameSize));
  if (nameSize) std::memcpy(p, name.data(), nameSize);
  const char* storedName = reinterpret_cast<const char*>(p);
  p += nameSize;
  if (valueString) {
    *p++ = uint8_t(kept);
    if (kept) std::memcpy(p, value.data(), kept);
    p += kept;
  }
  // The head was reserved at its largest; the unused part is handed back.
  const size_t unused = size_t(free_ - p);
  free_ = p;
  freeSize_ += unused;
  Append(start, std::string_view(storedName, nameSize));
}

void EntryList::AddName(std::string_view name, bool hasValue) {
  const size_t nameSize = ClippedSize(name);
  uint8_t* start = Reserve(kMaxHead + nameSize);
  uint8_t* p = start;
  *p++ = hasValue ? kHasValue : 0;
  *p++ = codec::TypeNil;
  p = PutSize(p, uint32_t(nameSize));
  if (nameSize) std::memcpy(p, name.data(), nameSize);
  const char* storedName = reinterpret_cast<const char*>(p);
  p += nameSize;
  const size_t unused = size_t(free_ - p);
  free_ = p;
  freeSize_ += unused;
  Append(start, std::string_view(storedName, nameSize));
}

size_t EntryList::BlockOf(size_t i) const {
  return size_t(std::upper_bound(blockFirst_.begin(), blockFirst_.end(), i) - blockFirst_.begin()) -
         1;
}

const uint8_t* EntryList::Start(size_t i, size_t block) const {
  return blocks_[block].get() + starts_[i / kChunk][i % kChunk];
}

std::string_view EntryList::NameAt(size_t i) const {
  uint32_t nameSize;
  const uint8_t* name = GetSize(Start(i, BlockOf(i)) + 2, &nameSize);
  return {reinterpret_cast<const char*>(name), nameSize};
}

Entry EntryList::operator[](size_t i) const { return Decode(Start(i, BlockOf(i))); }

Entry EntryList::Decode(const uint8_t* p) {
  const uint8_t flags = p[0];
  Entry e;
  e.Type = p[1];
  e.TypeString = TypeLabel(e.Type);
  e.HasValue = (flags & kHasValue) != 0;
  uint32_t nameSize;
  p = GetSize(p + 2, &nameSize);
  e.Name = std::string_view(reinterpret_cast<const char*>(p), nameSize);
  p += nameSize;
  if (flags & kHasValueString) {
    e.ValueString = std::string_view(reinterpret_cast<const char*>(p + 1), *p);
    e.ValueCut = (flags & kValueCut) != 0;
  }
  return e;
}

}  // namespace vorn::explorer
