#include "console/unicode_text.h"

#include <algorithm>
#include <iterator>

// The generated tables (console/gen_unicode_tables.py); they use the range
// types declared in unicode_text.h.
#include "console/unicode_tables.inc"

namespace vorn::console {
namespace {

template <typename Range, size_t N>
const Range* Find(const Range (&table)[N], char32_t cp) {
  const Range* it = std::upper_bound(std::begin(table), std::end(table), cp,
                                     [](char32_t c, const Range& r) { return c < r.lo; });
  if (it == std::begin(table)) return nullptr;
  --it;
  return cp <= it->hi ? it : nullptr;
}

using GB = GraphemeBreak;

bool IsControlLike(GB b) { return b == GB::kControl || b == GB::kCR || b == GB::kLF; }

// Whether a cluster boundary lies between two neighbouring code points.
// pict_zwj: the cluster so far ends in an emoji, extenders and a joiner;
// ri_count: the regional indicators just before the boundary.
bool IsBoundary(GB prev, GB next, bool pict_zwj, int ri_count) {
  if (prev == GB::kCR && next == GB::kLF) return false;
  if (IsControlLike(prev) || IsControlLike(next)) return true;
  if (prev == GB::kL && (next == GB::kL || next == GB::kV || next == GB::kLV || next == GB::kLVT)) {
    return false;
  }
  if ((prev == GB::kLV || prev == GB::kV) && (next == GB::kV || next == GB::kT)) return false;
  if ((prev == GB::kLVT || prev == GB::kT) && next == GB::kT) return false;
  if (next == GB::kExtend || next == GB::kZWJ || next == GB::kSpacingMark) return false;
  if (prev == GB::kPrepend) return false;
  if (pict_zwj && next == GB::kExtendedPictographic) return false;
  if (prev == GB::kRegionalIndicator && next == GB::kRegionalIndicator) return ri_count % 2 == 0;
  return true;
}

}  // namespace

const char* UnicodeVersion() { return unicode_data::kUnicodeVersion; }

int CodePointWidth(char32_t cp) {
  if (cp < 0x300) return 1;  // Latin: the common case, no lookup
  if (Find(unicode_data::kZeroWidth, cp) != nullptr) return 0;
  if (Find(unicode_data::kWide, cp) != nullptr) return 2;
  return 1;
}

GraphemeBreak GraphemeBreakOf(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return GB::kOther;
  // Surrogates never come from valid UTF-8; the editor keeps bytes that were
  // not valid UTF-8 there (see DecodeUtf8), each a character of its own.
  if (cp >= 0xD800 && cp <= 0xDFFF) return GB::kControl;
  const BreakRange* r = Find(unicode_data::kGraphemeBreak, cp);
  return r == nullptr ? GB::kOther : static_cast<GB>(r->value);
}

size_t NextClusterEnd(std::u32string_view text, size_t start) {
  GB prev = GraphemeBreakOf(text[start]);
  bool pict_seq = prev == GB::kExtendedPictographic;  // emoji, then extenders only
  bool pict_zwj = false;
  int ri_count = prev == GB::kRegionalIndicator ? 1 : 0;
  size_t i = start + 1;
  for (; i < text.size(); ++i) {
    const GB next = GraphemeBreakOf(text[i]);
    if (IsBoundary(prev, next, pict_zwj, ri_count)) break;
    pict_zwj = pict_seq && next == GB::kZWJ;
    pict_seq = (pict_seq && next == GB::kExtend) || next == GB::kExtendedPictographic;
    ri_count = next == GB::kRegionalIndicator ? ri_count + 1 : 0;
    prev = next;
  }
  return i;
}

size_t PrevClusterStart(std::u32string_view text, size_t end) {
  // Boundaries depend on what comes before, so walk from the start; the
  // editor's lines are short.
  size_t start = 0;
  for (;;) {
    const size_t next = NextClusterEnd(text, start);
    if (next >= end) return start;
    start = next;
  }
}

int ClusterWidth(std::u32string_view cluster) {
  if (cluster.empty()) return 0;
  const char32_t first = cluster[0];
  int width = CodePointWidth(first);
  if (cluster.size() > 1) {
    const GB b = GraphemeBreakOf(first);
    if (b == GB::kRegionalIndicator && GraphemeBreakOf(cluster[1]) == GB::kRegionalIndicator) {
      width = 2;
    }
    if (b == GB::kExtendedPictographic && cluster.find(U'\uFE0F') != std::u32string_view::npos) {
      width = 2;
    }
  }
  // A cluster that starts with a mark (nothing before it to join) still
  // needs a cell to be seen in.
  return std::max(width, 1);
}

}  // namespace vorn::console
