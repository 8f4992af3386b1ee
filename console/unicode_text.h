// Text as a terminal lays it out: how many columns a character takes, and
// where one user-perceived character (grapheme cluster) ends and the next
// begins. The tables are generated at build time from the Unicode Character
// Database, the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn::console {

struct CodePointRange {
  char32_t lo, hi;
};
struct BreakRange {
  char32_t lo, hi;
  uint8_t value;  // a GraphemeBreak
};

enum class GraphemeBreak : uint8_t {
  kOther,
  kCR,
  kLF,
  kControl,
  kExtend,
  kZWJ,
  kRegionalIndicator,
  kPrepend,
  kSpacingMark,
  kL,
  kV,
  kT,
  kLV,
  kLVT,
  kExtendedPictographic,
};

// The version of the Unicode data the tables were made from.
const char* UnicodeVersion();

// Columns a code point takes on its own: 2 for East Asian wide and
// fullwidth characters (most emoji among them), 0 for combining marks,
// joiners and other format characters, 1 otherwise. Control characters
// count 1 here; the editor never writes them raw.
int CodePointWidth(char32_t cp);

GraphemeBreak GraphemeBreakOf(char32_t cp);

// The end of the grapheme cluster that starts at `start` (start < size).
size_t NextClusterEnd(std::u32string_view text, size_t start);
// The start of the cluster that ends at `end` (0 < end <= size).
size_t PrevClusterStart(std::u32string_view text, size_t end);

// Columns one cluster takes: those of its first character, except that an
// emoji made to show as emoji (U+FE0F) and a pair of regional indicators
// (a flag) take 2.
int ClusterWidth(std::u32string_view cluster);

}  // namespace vorn::console
