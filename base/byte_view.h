// ByteView: a pointer and a length into memory owned by someone else
// (usually the store's file mapping). "Absent" (no data at all) is distinct
// from "present and empty": a nested bucket's key has no value, while a key
// can also hold an empty value.
#pragma once

#include <bit>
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
  // Keys are short and tend to share long prefixes: their first bytes are
  // compared eight at a time in place, which costs less than the call of
  // memcmp per key that a walk over millions of keys would otherwise make.
  int Compare(ByteView other) const {
    const size_t n = size_ < other.size_ ? size_ : other.size_;
    const int c = CompareBytes(data_, other.data_, n);
    if (c != 0) return c;
    if (size_ == other.size_) return 0;
    return size_ < other.size_ ? -1 : 1;
  }
  bool Equals(ByteView other) const {
    return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
  }

 private:
  // -1, 0 or 1 as the first n bytes of a and b compare, unsigned.
  static int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    constexpr size_t kInline = 32;  // beyond that, memcmp's wide compares win
    size_t i = 0;
    for (; i + 8 <= n && i < kInline; i += 8) {
      if (const int c = CompareWords(a + i, b + i); c != 0) return c;
    }
    if (i == n) return 0;
    if (n - i >= 8) {
      const int c = std::memcmp(a + i, b + i, n - i);
      return c == 0 ? 0 : (c < 0 ? -1 : 1);
    }
    // Fewer than eight bytes left: the last eight when there are that many
    // (the bytes before them compared equal already), else one at a time.
    if (n >= 8) return CompareWords(a + n - 8, b + n - 8);
    for (; i < n; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }
  // Eight bytes of each as big-endian numbers: the first byte that differs
  // decides, as memcmp has it.
  static int CompareWords(const uint8_t* a, const uint8_t* b) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x == y) return 0;
    if constexpr (std::endian::native == std::endian::little) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    }
    return x < y ? -1 : 1;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vorn
