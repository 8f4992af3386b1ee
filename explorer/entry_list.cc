#include "explorer/entry_list.h"

#include <cstring>
#include <limits>

#include "explorer/type_labels.h"

namespace vorn::explorer {

namespace {
constexpr size_t kMaxBlock = size_t(1) << 20;
}

char* EntryList::Reserve(size_t n) {
  if (n > freeSize_) {
    // A text larger than a block gets a block of its own size; the rest of
    // the current block is given up, which wastes at most one text's worth.
    const size_t size = std::max(n, nextBlock_);
    nextBlock_ = std::min(nextBlock_ * 2, kMaxBlock);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    freeSize_ = size;
  }
  char* p = free_;
  free_ += n;
  freeSize_ -= n;
  return p;
}

void EntryList::Add(std::string_view name, codec::FieldType type, bool hasValue,
                    std::optional<std::string_view> valueString) {
  const std::string_view value = valueString.value_or(std::string_view());
  // Keys are at most 32 KiB in the file format and value texts are cut from
  // values below 4 GiB, so both sizes fit; a text beyond that is clipped
  // rather than wrapped.
  const size_t nameSize = std::min<size_t>(name.size(), std::numeric_limits<uint32_t>::max());
  const size_t valueSize = std::min<size_t>(value.size(), std::numeric_limits<uint32_t>::max());
  char* text = Reserve(nameSize + valueSize);
  if (nameSize) std::memcpy(text, name.data(), nameSize);
  if (valueSize) std::memcpy(text + nameSize, value.data(), valueSize);
  records_.push_back(Record{text, uint32_t(nameSize), uint32_t(valueSize), type,
                            uint8_t((hasValue ? kHasValue : 0) | (valueString ? kHasValueString : 0))});
}

Entry EntryList::operator[](size_t i) const {
  const Record& r = records_[i];
  Entry e;
  e.Name = std::string_view(r.text, r.nameSize);
  e.Type = r.type;
  e.TypeString = TypeLabel(r.type);
  e.HasValue = (r.flags & kHasValue) != 0;
  if (r.flags & kHasValueString) e.ValueString = std::string_view(r.text + r.nameSize, r.valueSize);
  return e;
}

}  // namespace vorn::explorer
