// JsonOut: a streaming JSON writer for the machine formats, byte for byte
// what RapidJSON's Writer writes (the same separators, escapes and numbers),
// but handing its output stream runs of bytes: a string goes out as the
// runs between the bytes it must escape, where a writer that puts one byte
// a call spends more on the calls than on the bytes. Out needs
// Put(char), Write(std::string_view), and Room(n) (a place for n more bytes)
// with Used(n) (they were written there).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "rapidjson/internal/dtoa.h"

namespace vorn::shell::machine {

template <typename Out>
class JsonOut {
 public:
  explicit JsonOut(Out& out) : out_(&out) {}

  // A fresh document on `out`: nothing open.
  void Reset(Out& out) {
    out_ = &out;
    levels_.clear();
  }

  void StartObject() { Open(true, '{'); }
  void EndObject() { Close('}'); }
  void StartArray() { Open(false, '['); }
  void EndArray() { Close(']'); }
  void Key(const char* s, size_t n) { String(s, n); }
  void Null() { Value("null"); }
  void Bool(bool b) { Value(b ? "true" : "false"); }
  void Int64(int64_t i) { Number(i); }
  void Uint64(uint64_t u) { Number(u); }
  // A finite number, as RapidJSON's shortest round-trip text has it.
  void Double(double d) {
    char buf[32];
    const char* end = rapidjson::internal::dtoa(d, buf, kMaxDecimalPlaces);
    Value(std::string_view(buf, size_t(end - buf)));
  }
  // A value already written as JSON (a part kept from before), in place.
  void Raw(std::string_view json) { Value(json); }

  void String(const char* s, size_t n) {
    Prefix();
    Quoted(*out_, s, n);
  }

  // The separator a value written next would have before it, written now
  // (the value then goes straight to the stream, laid out by its caller).
  void Separator() { Prefix(); }

  // s as a JSON string on out, quotes and escapes as RapidJSON has them.
  static void Quoted(Out& out, const char* s, size_t n) {
    size_t i = NextEscaped(s, 0, n);
    if (i == n) {  // most strings: nothing to escape, one copy with the quotes
      char* to = out.Room(n + 2);
      to[0] = '"';
      std::memcpy(to + 1, s, n);
      to[n + 1] = '"';
      out.Used(n + 2);
      return;
    }
    out.Put('"');
    size_t run = 0;
    for (; i < n; i = NextEscaped(s, i + 1, n)) {
      out.Write(std::string_view(s + run, i - run));
      Escape(out, static_cast<unsigned char>(s[i]));
      run = i + 1;
    }
    out.Write(std::string_view(s + run, n - run));
    out.Put('"');
  }

  static constexpr int kMaxDecimalPlaces = 324;  // RapidJSON's default: no limit

 private:
  static bool Escaped(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == '"' || c == '\\';
  }

  // The first byte from i on that must be escaped, or n. Eight bytes are
  // tested at once: a word with no control byte, quote or backslash is
  // passed whole, which is nearly every word of a key or a value.
  static size_t NextEscaped(const char* s, size_t i, size_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      const uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
      const uint64_t control = (w - kOnes * 0x20) & ~w;  // a byte below 0x20
      const uint64_t quoted = (quote - kOnes) & ~quote;  // a zero byte: '"'
      const uint64_t slashed = (backslash - kOnes) & ~backslash;
      if (((control | quoted | slashed) & kHigh) != 0) break;
    }
    while (i < n && !Escaped(s[i])) ++i;
    return i;
  }

  struct Level {
    bool object;
    uint64_t count = 0;  // values so far (an object's keys count as values)
  };

  // The separator before a value: a comma between values, a colon after a
  // key.
  void Prefix() {
    if (levels_.empty()) return;
    Level& l = levels_.back();
    if (l.count > 0) out_->Put(l.object && l.count % 2 == 1 ? ':' : ',');
    ++l.count;
  }
  void Value(std::string_view text) {
    Prefix();
    out_->Write(text);
  }
  template <typename N>
  void Number(N n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    Value(std::string_view(buf, size_t(r.ptr - buf)));
  }
  void Open(bool object, char c) {
    Prefix();
    levels_.push_back(Level{object});
    out_->Put(c);
  }
  void Close(char c) {
    if (!levels_.empty()) levels_.pop_back();
    out_->Put(c);
  }
  static void Escape(Out& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char e[6] = {'\\', 0, 0, 0, 0, 0};
    size_t len = 2;
    switch (c) {
      case '"':
      case '\\':
        e[1] = char(c);
        break;
      case '\b':
        e[1] = 'b';
        break;
      case '\f':
        e[1] = 'f';
        break;
      case '\n':
        e[1] = 'n';
        break;
      case '\r':
        e[1] = 'r';
        break;
      case '\t':
        e[1] = 't';
        break;
      default:
        e[1] = 'u', e[2] = '0', e[3] = '0', e[4] = kHex[c >> 4], e[5] = kHex[c & 15];
        len = 6;
    }
    out.Write(std::string_view(e, len));
  }

  Out* out_;
  std::vector<Level> levels_;
};

// A JsonOut stream into a string (for parts written once and kept).
struct StringOut {
  std::string& s;
  void Put(char c) { s.push_back(c); }
  void Write(std::string_view v) { s.append(v); }
  char* Room(size_t n) {
    s.resize(s.size() + n);
    return s.data() + s.size() - n;
  }
  void Used(size_t) {}
};

}  // namespace vorn::shell::machine
