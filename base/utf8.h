// Strict UTF-8 sequence recognition, shared by the table's width measure,
// log-value quoting, key decoding and the shell's text helpers. Overlong
// forms, surrogates and code points above U+10FFFF are not valid sequences.
#pragma once

#include <cstring>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::utf8 {

// Length (1 to 4) of the valid sequence starting at p; 0 when the byte at p
// starts no valid sequence; -1 when the n bytes available are a valid but
// unfinished start (more input may complete it). n must be at least 1.
inline int SequenceLengthOrIncomplete(const unsigned char* p, size_t n) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  // Allowed range of the second byte depends on the lead byte; this is what
  // rules out overlong forms, surrogates and values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  int len;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < len; ++i) {
    if (static_cast<size_t>(i) >= n) return -1;
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (p[i] < l || p[i] > h) return 0;
  }
  return len;
}

// Length (1 to 4) of the valid sequence starting at p, or 0 when the byte at
// p does not start one within the n bytes available. n must be at least 1.
inline size_t SequenceLength(const unsigned char* p, size_t n) {
  const int len = SequenceLengthOrIncomplete(p, n);
  return len > 0 ? static_cast<size_t>(len) : 0;
}

// The code point of a sequence already checked by SequenceLength.
inline uint32_t Decode(const unsigned char* p, size_t len) {
  switch (len) {
    case 1:
      return p[0];
    case 2:
      return (uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return (uint32_t(p[0] & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (uint32_t(p[0] & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) |
             (uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

// Appends the UTF-8 form of cp (at most U+10FFFF; not a surrogate): the one
// encoder of code points.
inline void AppendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Whether every byte is below 0x80; eight bytes at a time.
inline bool IsAscii(std::string_view s) {
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    any |= word;
  }
  for (; i < s.size(); ++i) any |= static_cast<unsigned char>(s[i]);
  return (any & 0x8080808080808080ull) == 0;
}

}  // namespace vorn::utf8
