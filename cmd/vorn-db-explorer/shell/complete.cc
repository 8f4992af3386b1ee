#include "cmd/vorn-db-explorer/shell/complete.h"

#include <algorithm>
#include <array>
#include <utility>

#include "cmd/vorn-db-explorer/shell/commands.h"
#include "cmd/vorn-db-explorer/shell/text.h"

namespace vorn::shell {

namespace {

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The spellings of a key character that upper-case to the same character as
// the ASCII character c, in ascending byte order. Besides the two ASCII
// cases, dotless i and long s upper-case to I and S.
size_t Spellings(char c, std::string_view out[3]) {
  static const auto kAscii = [] {
    std::array<char, 128> all{};
    for (size_t i = 0; i < all.size(); ++i) all[i] = char(i);
    return all;
  }();
  const char upper = (c >= 'a' && c <= 'z') ? char(c - 0x20) : c;
  if (upper < 'A' || upper > 'Z') {
    out[0] = std::string_view(&kAscii[size_t(c)], 1);
    return 1;
  }
  out[0] = std::string_view(&kAscii[size_t(upper)], 1);
  out[1] = std::string_view(&kAscii[size_t(upper + 0x20)], 1);
  if (upper == 'I') {
    out[2] = "\xC4\xB1";
    return 3;
  }
  if (upper == 'S') {
    out[2] = "\xC5\xBF";
    return 3;
  }
  return 2;
}

// Keys that begin with the ASCII word ignoring case, in a listing sorted by
// bytes. Keys that share a concrete prefix form one contiguous range, so the
// search narrows ranges one word character at a time, one sub-range per
// spelling; spellings are taken in byte order, which keeps the ranges in
// listing order.
std::vector<console::Suggestion> MatchSorted(const std::vector<explorer::Entry>& entries,
                                             std::string_view word) {
  struct Range {
    size_t lo, hi, off;  // entries[lo, hi) all share their first off bytes
  };
  std::vector<Range> ranges{{0, entries.size(), 0}}, next;
  for (char c : word) {
    std::string_view spellings[3];
    const size_t n = Spellings(c, spellings);
    next.clear();
    for (const Range& r : ranges) {
      for (size_t k = 0; k < n; ++k) {
        const std::string_view v = spellings[k];
        auto cmp = [&](const explorer::Entry& e) { return e.Name.compare(r.off, v.size(), v); };
        const auto first = entries.begin() + r.lo, last = entries.begin() + r.hi;
        const auto lo = std::partition_point(first, last, [&](const auto& e) { return cmp(e) < 0; });
        const auto hi = std::partition_point(lo, last, [&](const auto& e) { return cmp(e) == 0; });
        if (lo != hi) {
          next.push_back({size_t(lo - entries.begin()), size_t(hi - entries.begin()), r.off + v.size()});
        }
      }
    }
    std::swap(ranges, next);
    if (ranges.empty()) break;
  }
  size_t total = 0;
  for (const Range& r : ranges) total += r.hi - r.lo;
  std::vector<console::Suggestion> out;
  out.reserve(total);
  for (const Range& r : ranges) {
    for (size_t i = r.lo; i < r.hi; ++i) out.push_back({entries[i].Name, std::string()});
  }
  return out;
}

// Byte offset of the cursor, counted in code points (an invalid byte is one).
size_t CursorOffset(const console::InputDocument& d) {
  size_t i = 0;
  for (size_t n = 0; n < d.CursorPosition && i < d.Text.size(); ++n) NextRune(d.Text, i);
  return i;
}

}  // namespace

std::string FirstWord(const console::InputDocument& d) {
  const size_t sp = d.Text.find(' ');
  if (sp == std::string::npos) return std::string();
  return d.Text.substr(0, sp);
}

std::string_view WordBeforeCursor(const console::InputDocument& d) {
  const std::string_view before = std::string_view(d.Text).substr(0, CursorOffset(d));
  const size_t sp = before.rfind(' ');
  return sp == std::string_view::npos ? before : before.substr(sp + 1);
}

std::vector<console::Suggestion> FilterSuggestions(std::vector<console::Suggestion> suggestions,
                                                   std::string_view word) {
  if (word.empty()) return suggestions;
  std::erase_if(suggestions, [&](const console::Suggestion& s) { return !HasPrefixFold(s.Text, word); });
  return suggestions;
}

std::vector<console::Suggestion> MatchingKeySuggestions(const std::vector<explorer::Entry>& entries,
                                                        std::string_view word, bool sorted) {
  if (sorted && IsAscii(word)) return MatchSorted(entries, word);
  std::vector<console::Suggestion> out;
  for (const explorer::Entry& e : entries) {
    if (HasPrefixFold(e.Name, word)) out.push_back({e.Name, std::string()});
  }
  return out;
}

bool StateCompleter::ListingSorted(const std::vector<explorer::Entry>& entries) const {
  // Cached listings live as long as the state, so their address identifies them.
  if (checked_ != &entries || checked_size_ != entries.size()) {
    checked_ = &entries;
    checked_size_ = entries.size();
    checked_sorted_ = std::adjacent_find(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                        return a.Name > b.Name;
                      }) == entries.end();
  }
  return checked_sorted_;
}

std::vector<console::Suggestion> StateCompleter::Complete(const console::InputDocument& d) const {
  const std::string_view word = WordBeforeCursor(d);
  const std::string first = FirstWord(d);
  auto cmd = Registry->CommandTextToCommand.find(first);
  if (cmd != Registry->CommandTextToCommand.end() && cmd->second.Matches(first)) {
    if (cmd->second.suggester == &KeySuggester) {
      // Same result as filtering KeySuggester's list, without building a
      // suggestion for every key of a large bucket at each key press.
      auto entries = State->ListEntries();
      if (!entries.ok()) return {};
      return MatchingKeySuggestions(**entries, word, ListingSorted(**entries));
    }
    return FilterSuggestions(cmd->second.Suggest(*State, d), word);
  }
  if (d.Text.find(' ') != std::string::npos) return {};

  std::vector<console::Suggestion> offered;
  for (const std::string& text : Registry->CommandTexts) {
    const Action& action = Registry->CommandTextToAction.at(text);
    if (action.IsSuggested) offered.push_back({action.Text, action.Description});
  }
  return FilterSuggestions(std::move(offered), word);
}

}  // namespace vorn::shell
