/*
 * Renders text cluster by cluster for the line editor and escapes control characters in byte
 * strings bound for a terminal. The cluster functions all rest on ShownEscaped(), so what is drawn
 * and what is measured follow the same choice. The byte functions work without decoding, and
 * TerminalSafePieces carries a split C2 from one piece to the next.
 */
#include "console/display_text.h"

#include <cstdio>

#include "base/utf8.h"
#include "console/keys.h"
#include "console/unicode_text.h"

namespace vorn::console {
namespace {

bool IsRawByte(char32_t cp) { return cp >= kRawByteBase + 0x80 && cp <= kRawByteBase + 0xFF; }

void AppendEscape(std::string& out, char32_t cp) {
  // The longest form, \U and eight digits, takes 11 bytes with its terminator.
  char buf[16];
  if (IsRawByte(cp)) {
    std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(cp - kRawByteBase));
  } else if (cp < 0x80) {
    std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(cp));
  } else if (cp <= 0xFFFF) {
    std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(cp));
  } else {
    std::snprintf(buf, sizeof buf, "\\U%08x", unsigned(cp));
  }
  out.append(buf);
}

}  // namespace

bool ShownEscaped(std::u32string_view cluster) {
  // The cluster must not be empty. Its first code point alone decides for the whole cluster.
  const char32_t first = cluster[0];
  if (first >= 0x20 && first < 0x7F) return false;
  const GraphemeBreak b = GraphemeBreakOf(first);
  return b == GraphemeBreak::kControl || b == GraphemeBreak::kCR || b == GraphemeBreak::kLF ||
         CodePointWidth(first) == 0;
}

int AppendShownCluster(std::string& out, std::u32string_view cluster) {
  if (!ShownEscaped(cluster)) {
    for (char32_t cp : cluster) AppendUtf8(out, cp);
    return ClusterWidth(cluster);
  }
  const size_t before = out.size();
  for (char32_t cp : cluster) AppendEscape(out, cp);
  return static_cast<int>(out.size() - before);
}

int ShownClusterWidth(std::u32string_view cluster) {
  if (!ShownEscaped(cluster)) return ClusterWidth(cluster);
  std::string scratch;
  return AppendShownCluster(scratch, cluster);
}

size_t ShownWidth(std::u32string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t end = NextClusterEnd(text, i);
    width += static_cast<size_t>(ShownClusterWidth(text.substr(i, end - i)));
    i = end;
  }
  return width;
}

size_t AppendShownPrefix(std::string& out, std::u32string_view text, size_t max_cols) {
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t end = NextClusterEnd(text, i);
    const std::u32string_view cluster = text.substr(i, end - i);
    const size_t w = static_cast<size_t>(ShownClusterWidth(cluster));
    // Stops at the first cluster that does not fit, even if a later one would. With one column
    // left and a cluster two wide, the result is max_cols - 1, so a caller that pads must use the
    // returned width.
    if (used + w > max_cols) break;
    AppendShownCluster(out, cluster);
    used += w;
    i = end;
  }
  return used;
}

std::string TerminalSafe(std::string_view bytes, bool keep_line_breaks) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = p[i];
    if (b < 0x20 || b == 0x7F) {
      if (keep_line_breaks && (b == '\n' || b == '\t')) {
        out.push_back(static_cast<char>(b));
      } else {
        AppendEscape(out, b);
      }
      ++i;
      continue;
    }
    // C1 controls arrive as the two bytes C2 80 .. C2 9F.
    if (b == 0xC2 && i + 1 < bytes.size() && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F) {
      AppendEscape(out, p[i + 1]);
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(b));
    ++i;
  }
  return out;
}

bool HasControlCharacters(std::string_view bytes, bool keep_line_breaks) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (keep_line_breaks && (b == '\n' || b == '\t')) continue;
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) return true;
  }
  return false;
}

std::string TerminalSafePieces::Take(std::string_view piece) {
  std::string text;
  text.reserve(held_.size() + piece.size());
  text.append(held_).append(piece);
  held_.clear();
  if (!text.empty() && text.back() == '\xC2') {
    text.pop_back();
    held_.push_back('\xC2');
  }
  if (!HasControlCharacters(text, keep_line_breaks_)) return text;
  return TerminalSafe(text, keep_line_breaks_);
}

}  // namespace vorn::console
