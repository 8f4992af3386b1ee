// Text services of the shell: trimming white space, case-insensitive prefix
// tests and decimal parsing. Texts are bytes as typed or stored; UTF-8 is
// decoded where a rule speaks of characters, and a byte that starts no valid
// sequence stands for itself (as U+FFFD where a character is needed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace vorn::shell {

// Removes leading and trailing white space: ASCII space, tab, line feed,
// vertical tab, form feed, carriage return, and the Unicode spaces (U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view TrimSpace(std::string_view s);

// The upper-case form of a code point, for the scripts whose keys people
// type: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic. Others map to
// themselves.
char32_t UpperRune(char32_t r);

// Whether text, upper-cased, begins with prefix, upper-cased. Invalid bytes
// count as U+FFFD on both sides.
bool HasPrefixFold(std::string_view text, std::string_view prefix);

// The words of an argument text: runs of white space separate them; a word
// that opens with a double quote runs to the next double quote (or to the
// end), spaces included, and is marked quoted.
struct Word {
  std::string_view text;
  bool quoted = false;
};
std::vector<Word> SplitWords(std::string_view s);
// The integer that follows the option at words[i] ("--limit 5"), i moved
// onto it; "<option> needs an integer" when none follows.
Result<int64_t> IntegerAfter(const std::vector<Word>& words, size_t& i, std::string_view option);

// A bucket path as pwd writes it: "root" for the empty path, else the names
// joined with ".".
std::string PathText(const std::vector<std::string>& path);

// "1 key", "2 keys": the count and the word that fits it.
std::string Counted(uint64_t n, const char* one, const char* many);

// Appends the upper-case form of text to out, as UTF-8; invalid bytes
// become U+FFFD. Two texts are equal ignoring case exactly when their folded
// forms are equal, and one contains the other likewise.
void AppendFolded(std::string& out, std::string_view text);

// Whether texts contain a needle ignoring case (as HasPrefixFold compares):
// the needle is folded once, and a text only when it is not plain ASCII.
class FoldedSearch {
 public:
  explicit FoldedSearch(std::string_view needle);
  bool In(std::string_view text);

 private:
  // Whether the needle occurs in text with each byte of it mapped by fold.
  template <typename Fold>
  bool FindIn(std::string_view text, Fold fold) const {
    const size_t m = needle_.size();
    if (m > text.size()) return false;
    const char first = needle_[0];
    for (size_t i = 0, last = text.size() - m; i <= last; ++i) {
      if (fold(text[i]) != first) continue;
      size_t j = 1;
      while (j < m && fold(text[i + j]) == needle_[j]) ++j;
      if (j == m) return true;
    }
    return false;
  }

  std::string needle_, scratch_;
  bool ascii_ = true;     // the folded needle is ASCII
  bool letters_ = false;  // and holds letters, so case matters
};

// A signed decimal 64-bit integer: optional "+" or "-", then at least one
// digit, nothing else, within range.
std::optional<int64_t> ParseInt64(std::string_view s);

// Decodes the code point at s[i], advancing i; invalid bytes give U+FFFD and
// advance by one.
char32_t NextRune(std::string_view s, size_t& i);

}  // namespace vorn::shell
