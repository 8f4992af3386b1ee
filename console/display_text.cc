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

namespace {

// What TerminalSafe does with the bytes at p[0..n): how many it consumes,
// and whether they are copied as they are.
struct Step {
  size_t length;
  bool kept;
};

Step StepAt(const unsigned char* p, size_t n, bool keep_line_breaks) {
  const unsigned char b = p[0];
  if (b < 0x20 || b == 0x7F) return {1, keep_line_breaks && (b == '\n' || b == '\t')};
  if (b < 0x80) return {1, true};
  const size_t len = utf8::SequenceLength(p, n);
  if (len == 0) return {1, false};  // not UTF-8: escaped byte by byte
  // C1 controls arrive as the two bytes C2 80 .. C2 9F.
  if (b == 0xC2 && p[1] <= 0x9F) return {2, false};
  return {len, true};
}

void AppendEscapedStep(std::string& out, const unsigned char* p, size_t length) {
  if (length == 2) {
    AppendEscape(out, p[1]);  // a C1 control: its code point
  } else if (p[0] >= 0x80) {
    AppendEscape(out, kRawByteBase + p[0]);
  } else {
    AppendEscape(out, p[0]);
  }
}

}  // namespace

std::string TerminalSafe(std::string_view bytes, bool keep_line_breaks) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    const Step s = StepAt(p + i, bytes.size() - i, keep_line_breaks);
    if (s.kept) {
      out.append(bytes.data() + i, s.length);
    } else {
      AppendEscapedStep(out, p + i, s.length);
    }
    i += s.length;
  }
  return out;
}

bool HasControlCharacters(std::string_view bytes, bool keep_line_breaks) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    if (p[i] >= 0x20 && p[i] < 0x7F) {
      ++i;
      continue;
    }
    const Step s = StepAt(p + i, bytes.size() - i, keep_line_breaks);
    if (!s.kept) return true;
    i += s.length;
  }
  return false;
}

std::string TerminalSafePieces::Take(std::string_view piece) {
  std::string text;
  text.reserve(held_.size() + piece.size());
  text.append(held_).append(piece);
  held_.clear();
  // A sequence the next piece may finish: its lead byte is among the last
  // three.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const size_t at = text.size() - back;
    if (p[at] < 0xC0) continue;
    if (utf8::SequenceLengthOrIncomplete(p + at, back) == -1) {
      held_.assign(text, at);
      text.resize(at);
    }
    break;
  }
  if (!HasControlCharacters(text, keep_line_breaks_)) return text;
  return TerminalSafe(text, keep_line_breaks_);
}

std::string TerminalSafePieces::Finish() {
  std::string rest = std::move(held_);
  held_.clear();
  return TerminalSafe(rest, keep_line_breaks_);
}

}  // namespace vorn::console
