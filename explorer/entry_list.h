// The listing of one bucket: an Entry per key, in cursor order.
//
// A listing is cached for the whole run and may hold millions of keys, so it
// is stored compactly: the texts (key names and value texts) are packed into
// blocks that never move once written, and each key keeps one small record
// pointing into them. Entries are handed out as views, valid as long as the
// list lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/typed_bucket.h"

namespace vorn::explorer {

// One key of the current bucket, as a view into the list that holds it. The
// stored value's bytes are not kept (nothing reads them), only whether the
// key had a value at all: a nested bucket has none.
struct Entry {
  std::string_view Name;
  codec::FieldType Type = codec::TypeNil;
  std::string_view TypeString;  // a label from the static table
  bool HasValue = false;
  std::optional<std::string_view> ValueString;

  // A key names a nested bucket exactly when it has no value; a key whose
  // value is empty, or whose tag is 0 or 7, still holds a value.
  bool IsBucket() const { return !HasValue; }
};

class EntryList {
 public:
  EntryList() = default;
  EntryList(EntryList&&) = default;
  EntryList& operator=(EntryList&&) = default;

  // Appends a key; the texts are copied into the list.
  void Add(std::string_view name, codec::FieldType type, bool hasValue,
           std::optional<std::string_view> valueString);

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  Entry operator[](size_t i) const;
  // Only the name, for searches that need no more.
  std::string_view NameAt(size_t i) const {
    const Record& r = records_[i];
    return {r.text, r.nameSize};
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entry;
    const_iterator() = default;
    const_iterator(const EntryList* list, size_t i) : list_(list), i_(i) {}
    Entry operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const EntryList* list_ = nullptr;
    size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  // 24 bytes per key; the name is followed by the value text in its block.
  struct Record {
    const char* text;
    uint32_t nameSize;
    uint32_t valueSize;
    codec::FieldType type;
    uint8_t flags;
  };
  static constexpr uint8_t kHasValue = 1, kHasValueString = 2;

  // Room for n bytes of text that will not move; blocks grow from small (a
  // bucket of a few keys stays small) to 1 MiB.
  char* Reserve(size_t n);

  std::deque<Record> records_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  size_t freeSize_ = 0;
  size_t nextBlock_ = 4096;
};

}  // namespace vorn::explorer
