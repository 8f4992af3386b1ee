// ByteView: a pointer and a length into memory owned by someone else
// (usually the store's file mapping). "Absent" (no data at all) is distinct
// from "present and empty": a nested bucket's key has no value, while a key
// can also hold an empty value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vorn {

class ByteView {
 public:
  ByteView() = default;  // absent
  ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  ByteView(const char* data, size_t size)
      : data_(reinterpret_cast<const uint8_t*>(data)), size_(size) {}
  // A present view of the bytes of a string (empty string -> present, empty).
  static ByteView Of(std::string_view s) {
    static const uint8_t kEmpty = 0;
    return s.data() ? ByteView(s.data(), s.size()) : ByteView(&kEmpty, 0);
  }
  static ByteView Absent() { return ByteView(); }

  bool absent() const { return data_ == nullptr; }
  bool present() const { return data_ != nullptr; }
  bool empty() const { return size_ == 0; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t operator[](size_t i) const { return data_[i]; }

  std::string_view str() const {
    return data_ ? std::string_view(reinterpret_cast<const char*>(data_), size_)
                 : std::string_view();
  }
  std::string ToString() const { return std::string(str()); }

  // Bytewise comparison: unsigned bytes, a proper prefix sorts first.
  int Compare(ByteView other) const {
    size_t n = size_ < other.size_ ? size_ : other.size_;
    int c = n ? std::memcmp(data_, other.data_, n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    if (size_ == other.size_) return 0;
    return size_ < other.size_ ? -1 : 1;
  }
  bool Equals(ByteView other) const {
    return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vorn
