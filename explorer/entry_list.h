// The listing of one bucket: an Entry per key, in cursor order.
//
// A listing is cached for the whole run and may hold millions of keys, so it
// is stored compactly, and fresh memory is costly to touch: each key is one
// packed run of bytes (flags, type, name size, name, value text) in blocks
// that never move once written, found through a 4-byte offset per key.
// Entries are handed out as views, valid as long as the list lives.
//
// A listing shows at most the first kShownValueBytes bytes of a value text,
// so only those are kept (and the bytes of a character that the cut falls
// in), with a mark when the text was longer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/typed_bucket.h"

namespace vorn::explorer {

// The bytes of a value text that a listing row shows at most.
inline constexpr size_t kShownValueBytes = 50;
// What a list keeps of a value text: the shown bytes and up to three more,
// so that a character the cut falls in stays whole and is seen as what it
// is by whoever escapes the text before cutting it.
inline constexpr size_t kKeptValueBytes = kShownValueBytes + 3;

// One key of the current bucket, as a view into the list that holds it. The
// stored value's bytes are not kept (nothing reads them), only whether the
// key had a value at all: a nested bucket has none.
struct Entry {
  std::string_view Name;
  codec::FieldType Type = codec::TypeNil;
  std::string_view TypeString;  // a label from the static table
  bool HasValue = false;
  // At most kKeptValueBytes of the value text; ValueCut when it was longer.
  std::optional<std::string_view> ValueString;
  bool ValueCut = false;

  // A key names a nested bucket exactly when it has no value; a key whose
  // value is empty, or whose tag is 0 or 7, still holds a value.
  bool IsBucket() const { return !HasValue; }
};

class EntryList {
 public:
  EntryList() = default;
  EntryList(EntryList&&) = default;
  EntryList& operator=(EntryList&&) = default;

  // Appends a key; the name and what is kept of the value text are copied
  // into the list. valueCut: the text given is already cut from a longer one.
  void Add(std::string_view name, codec::FieldType type, bool hasValue,
           std::optional<std::string_view> valueString, bool valueCut = false);
  // Appends a key with no type and no value text, for lists of names alone.
  void AddName(std::string_view name, bool hasValue);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Entry operator[](size_t i) const;
  // Only the name, for searches that need no more.
  std::string_view NameAt(size_t i) const;
  // Whether the names came in ascending byte order, as a cursor yields them
  // from a sound file (a damaged one may not): searches may then bisect.
  bool Sorted() const { return sorted_; }
  // The positions of the keys that name nested buckets, ascending: cd's
  // completion finds them without walking a bucket of a million values.
  const std::vector<size_t>& BucketPositions() const { return buckets_; }

  // Walks the list in order; each step finds the next key without a search,
  // which is what a million-row table wants.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entry;
    const_iterator() = default;
    const_iterator(const EntryList* list, size_t i)
        : list_(list), i_(i), block_(i < list->size() ? list->BlockOf(i) : 0) {}
    Entry operator*() const { return Decode(list_->Start(i_, block_)); }
    const_iterator& operator++() {
      ++i_;
      while (block_ + 1 < list_->blockFirst_.size() && i_ >= list_->blockFirst_[block_ + 1])
        ++block_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const EntryList* list_ = nullptr;
    size_t i_ = 0;
    size_t block_ = 0;  // the block that holds key i_
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  // The iterator at key i (at most size()).
  const_iterator at(size_t i) const { return {this, i}; }

 private:
  // A key's bytes: flags, type, the name's size (7 bits a byte, low first),
  // the name, then, with kHasValueString, the value text's size (one byte)
  // and the value text.
  static constexpr uint8_t kHasValue = 1, kHasValueString = 2, kValueCut = 4;
  static constexpr size_t kMaxHead = 2 + 5;  // flags, type, size of up to 32 bits

  // Room for n bytes that will not move, for the key numbered size_; blocks
  // grow from small (a bucket of a few keys stays small) to 1 MiB.
  uint8_t* Reserve(size_t n);
  // Records where the key numbered size_ starts, and counts it.
  void Append(const uint8_t* start, std::string_view name);
  // The block that holds key i, and where in it the key starts.
  size_t BlockOf(size_t i) const;
  const uint8_t* Start(size_t i, size_t block) const;
  static Entry Decode(const uint8_t* start);

  // Offsets of the keys in their blocks, in chunks of kChunk that never move.
  static constexpr size_t kChunk = size_t(1) << 16;
  std::vector<std::unique_ptr<uint32_t[]>> starts_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  std::vector<size_t> blockFirst_;  // the number of the first key in each block
  size_t size_ = 0;
  uint8_t* free_ = nullptr;
  size_t freeSize_ = 0;
  size_t nextBlock_ = 4096;
  std::vector<size_t> buckets_;  // positions of the keys without a value
  std::string_view last_;        // the name added last, to follow the order
  bool sorted_ = true;
};

}  // namespace vorn::explorer
