#include "shell/text.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "base/utf8.h"
#include "explorer/path_text.h"

namespace vorn::shell {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte starts none.
size_t SequenceLength(std::string_view s, size_t i) {
  return utf8::SequenceLength(reinterpret_cast<const unsigned char*>(s.data() + i), s.size() - i);
}

char32_t DecodeAt(std::string_view s, size_t i, size_t len) {
  return utf8::Decode(reinterpret_cast<const unsigned char*>(s.data() + i), len);
}

// Start of the last code point of s[0, end): the valid sequence that ends at
// end, or the single byte before end when none does.
size_t LastRuneStart(std::string_view s, size_t end) {
  for (size_t back = 2; back <= 4 && back <= end; ++back) {
    const size_t start = end - back;
    if (SequenceLength(s, start) == back) return start;
  }
  return end - 1;
}

}  // namespace

char32_t NextRune(std::string_view s, size_t& i) {
  const size_t len = SequenceLength(s, i);
  if (len == 0) {
    ++i;
    return kReplacement;
  }
  const char32_t r = DecodeAt(s, i, len);
  i += len;
  return r;
}

std::string_view TrimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!IsSpaceRune(NextRune(s, next))) break;
    begin = next;
  }
  size_t end = s.size();
  while (end > begin) {
    const size_t start = LastRuneStart(s, end);
    size_t probe = start;
    const char32_t r = NextRune(s, probe);
    if (probe != end || !IsSpaceRune(r)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

char32_t UpperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 0x20 : r;
  if (r == 0xB5) return 0x39C;  // micro sign -> capital mu
  if (r == 0xFF) return 0x178;  // y with diaeresis
  if (r >= 0xE0 && r <= 0xFE && r != 0xF7) return r - 0x20;
  if (r == 0x131) return 'I';  // dotless i
  if (r == 0x17F) return 'S';  // long s
  // Latin Extended-A pairs capital/small on even/odd code points, except
  // the stretch U+0139..U+0148 and U+0179..U+017E, which pair odd/even.
  if ((r >= 0x100 && r <= 0x137) || (r >= 0x14A && r <= 0x177)) return (r & 1) ? r - 1 : r;
  if ((r >= 0x139 && r <= 0x148) || (r >= 0x179 && r <= 0x17E)) return (r & 1) ? r : r - 1;
  if (r >= 0x3B1 && r <= 0x3C9 && r != 0x3C2) return r - 0x20;  // Greek small letters
  if (r == 0x3C2) return 0x3A3;                                 // final sigma
  if (r >= 0x3AC && r <= 0x3AF) {                               // Greek with tonos
    static constexpr char32_t kUpper[] = {0x386, 0x388, 0x389, 0x38A};
    return kUpper[r - 0x3AC];
  }
  if (r >= 0x430 && r <= 0x44F) return r - 0x20;  // Cyrillic small letters
  if (r >= 0x450 && r <= 0x45F) return r - 0x50;
  return r;
}

bool HasPrefixFold(std::string_view text, std::string_view prefix) {
  size_t i = 0, j = 0;
  while (j < prefix.size()) {
    if (i >= text.size()) return false;
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(prefix[j]);
    if (a < 0x80 && b < 0x80) {  // the common case, without decoding
      if (UpperRune(a) != UpperRune(b)) return false;
      ++i, ++j;
      continue;
    }
    if (UpperRune(NextRune(text, i)) != UpperRune(NextRune(prefix, j))) return false;
  }
  return true;
}

std::vector<Word> SplitWords(std::string_view s) {
  std::vector<Word> words;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  for (size_t i = 0; i < s.size();) {
    if (space(s[i])) {
      ++i;
      continue;
    }
    if (s[i] == '"') {
      const size_t close = s.find('"', i + 1);
      const size_t end = close == std::string_view::npos ? s.size() : close;
      words.push_back({s.substr(i + 1, end - i - 1), true});
      i = end == s.size() ? end : end + 1;
      continue;
    }
    size_t j = i;
    while (j < s.size() && !space(s[j])) ++j;
    words.push_back({s.substr(i, j - i), false});
    i = j;
  }
  return words;
}

Result<int64_t> IntegerAfter(const std::vector<Word>& words, size_t& i, std::string_view option) {
  std::optional<int64_t> n;
  if (i + 1 < words.size()) n = ParseInt64(words[i + 1].text);
  if (!n) return Status::InvalidArgument(std::string(option) + " needs an integer");
  ++i;
  return *n;
}

std::string PathText(const std::vector<std::string>& path) {
  return path.empty() ? std::string("root") : explorer::pathKey(path);
}

void AppendFolded(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(char(UpperRune(c)));
      ++i;
      continue;
    }
    const char32_t r = UpperRune(NextRune(text, i));
    // Dotless i and long s fold to ASCII letters: one byte each.
    utf8::AppendCodePoint(out, r);
  }
}

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 0x20) : c; }

}  // namespace

FoldedSearch::FoldedSearch(std::string_view needle) {
  AppendFolded(needle_, needle);
  for (char c : needle_) {
    ascii_ &= static_cast<unsigned char>(c) < 0x80;
    letters_ |= c >= 'A' && c <= 'Z';
  }
}

bool FoldedSearch::In(std::string_view text) {
  if (needle_.empty()) return true;
  // An ASCII needle without letters matches only bytes that folding leaves
  // as they are (folding changes letters and bytes above ASCII alone, and
  // turns none of them into such a byte): the raw text is searched.
  if (ascii_ && !letters_) {
    // Keys and value texts are short: a plain loop beats a library search
    // that calls out for every candidate position.
    if (text.size() > 64) return text.find(needle_) != std::string_view::npos;
    return FindIn(text, [](char c) { return c; });
  }
  if (!utf8::IsAscii(text)) {
    scratch_.clear();
    AppendFolded(scratch_, text);
    return scratch_.find(needle_) != std::string::npos;
  }
  // An ASCII text folds to itself with a-z raised, so it is searched in
  // place; a needle with a byte above ASCII cannot occur in it.
  if (!ascii_) return false;
  return FindIn(text, AsciiUpper);
}

std::optional<int64_t> ParseInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate the magnitude as unsigned so that the most negative value,
  // whose magnitude exceeds the largest positive one, still fits.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative) return value == limit ? std::numeric_limits<int64_t>::min() : -int64_t(value);
  return int64_t(value);
}

std::string Counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace vorn::shell
