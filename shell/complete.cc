#include "shell/complete.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "base/utf8.h"
#include "shell/command_table.h"
#include "shell/file_names.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

// How long one completion may walk a large bucket before the editor looks
// for keys again.
constexpr std::chrono::milliseconds kKeyNamesStep{20};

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
using Ranges = std::vector<std::pair<size_t, size_t>>;

// The first index in [lo, hi) for which below is false; below must hold for
// a prefix of the range only.
template <typename Below>
size_t PartitionPoint(size_t lo, size_t hi, Below below) {
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (below(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Compares the part of name from off with v, as std::string::compare does.
int CompareAt(std::string_view name, size_t off, std::string_view v) {
  return name.substr(std::min(off, name.size()), v.size()).compare(v);
}

Ranges MatchSorted(const explorer::EntryList& entries, std::string_view word) {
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
        auto cmp = [&](size_t i) { return CompareAt(entries.NameAt(i), r.off, v); };
        const size_t lo = PartitionPoint(r.lo, r.hi, [&](size_t i) { return cmp(i) < 0; });
        const size_t hi = PartitionPoint(lo, r.hi, [&](size_t i) { return cmp(i) == 0; });
        if (lo != hi) next.push_back({lo, hi, r.off + v.size()});
      }
    }
    std::swap(ranges, next);
    if (ranges.empty()) break;
  }
  Ranges out;
  for (const Range& r : ranges) out.push_back({r.lo, r.hi});
  return out;
}

// Byte offset of the cursor, counted in code points (an invalid byte is one).
size_t CursorOffset(const console::InputDocument& d) {
  size_t i = 0;
  for (size_t n = 0; n < d.CursorPosition && i < d.Text.size(); ++n) NextRune(d.Text, i);
  return i;
}

// The options of the command's row that begin with word, when word begins
// with "-" (a key rarely does, and one that does is still completed when
// no option fits).
std::vector<console::Suggestion> MatchingOptions(std::string_view command, std::string_view word) {
  const CommandRow* row = FindCommandRow(command);
  if (row == nullptr || !word.starts_with("-")) return {};
  return FilterSuggestions(OptionSuggestions(*row, std::string(command) + " ").ToVector(), word);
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
  std::erase_if(suggestions,
                [&](const console::Suggestion& s) { return !HasPrefixFold(s.Text, word); });
  return suggestions;
}

namespace {

Ranges MatchingRanges(const explorer::EntryList& entries, std::string_view word, bool sorted) {
  Ranges ranges;
  if (sorted && utf8::IsAscii(word)) {
    ranges = MatchSorted(entries, word);
  } else {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!HasPrefixFold(entries.NameAt(i), word)) continue;
      if (!ranges.empty() && ranges.back().second == i) {
        ++ranges.back().second;  // neighbours make one range
      } else {
        ranges.push_back({i, i + 1});
      }
    }
  }
  return ranges;
}

console::SuggestionList ViewOf(const explorer::EntryList& entries, Ranges ranges) {
  const explorer::EntryList* list = &entries;
  return console::SuggestionList::View([list](size_t i) { return list->NameAt(i); },
                                       std::move(ranges));
}

}  // namespace

console::SuggestionList MatchingKeySuggestions(const explorer::EntryList& entries,
                                               std::string_view word, bool sorted) {
  return ViewOf(entries, MatchingRanges(entries, word, sorted));
}

console::SuggestionList MatchingBucketSuggestions(const explorer::EntryList& entries,
                                                  std::string_view word) {
  // Of each range of matching keys, the buckets in it, found among the
  // list's bucket positions by bisection: a keystroke costs the buckets
  // offered, not the keys of the range.
  const std::vector<size_t>& positions = entries.BucketPositions();
  Ranges buckets;
  for (const auto& [lo, hi] : MatchingRanges(entries, word, entries.Sorted())) {
    for (auto at = std::lower_bound(positions.begin(), positions.end(), lo);
         at != positions.end() && *at < hi; ++at) {
      if (!buckets.empty() && buckets.back().second == *at) {
        ++buckets.back().second;
      } else {
        buckets.push_back({*at, *at + 1});
      }
    }
  }
  return ViewOf(entries, std::move(buckets));
}

std::optional<ArgumentWord> WholeArgumentBeforeCursor(const console::InputDocument& d) {
  const size_t sp = d.Text.find(' ');
  if (sp == std::string::npos) return std::nullopt;
  // Spaces after the command are skipped, as the handlers trim them.
  const size_t arg = std::min(d.Text.find_first_not_of(' ', sp), d.Text.size());
  const size_t cursor = CursorOffset(d);
  if (cursor < arg) return std::nullopt;
  size_t cps = 0;
  for (size_t i = 0; i < arg; ++cps) NextRune(d.Text, i);
  return ArgumentWord{std::string_view(d.Text).substr(arg, cursor - arg), cps};
}

console::SuggestionList StateCompleter::Complete(const console::InputDocument& d) const {
  std::string_view word = WordBeforeCursor(d);
  const std::string first = FirstWord(d);
  auto cmd = Registry->CommandTextToCommand.find(first);
  if (cmd != Registry->CommandTextToCommand.end() && cmd->second.Matches(first)) {
    const ArgumentCompletion completes = Registry->CommandTextToAction.at(first).Completes;
    if (completes == ArgumentCompletion::kNone) return {};
    if (completes == ArgumentCompletion::kKeyNames ||
        completes == ArgumentCompletion::kBucketNames) {
      // An argument that begins like one of the command's options is
      // completed as that option.
      if (std::vector<console::Suggestion> options = MatchingOptions(first, word); !options.empty())
        return console::SuggestionList(std::move(options));
      // A key name may hold spaces: the whole argument is the word, and a
      // suggestion replaces all of it.
      const std::optional<ArgumentWord> arg = WholeArgumentBeforeCursor(d);
      if (arg) word = arg->text;
      // Same result as filtering KeySuggester's list, as ranges of the
      // listing: no key is copied at a key press. Only names are needed,
      // so a bucket not listed yet is not decoded for completion.
      // A bucket too large to walk between two keys is gathered in steps:
      // the menu shows what has been found so far, and the editor asks
      // again while no key is waiting.
      auto names = State->ListKeyNamesUntil(std::chrono::steady_clock::now() + kKeyNamesStep);
      if (!names.ok()) return {};
      const explorer::EntryList& found = *names->names;
      console::SuggestionList list = completes == ArgumentCompletion::kBucketNames
                                         ? MatchingBucketSuggestions(found, word)
                                         : MatchingKeySuggestions(found, word, found.Sorted());
      if (arg) list.set_replace_from(arg->start);
      list.set_more_coming(!names->complete);
      return list;
    }
    if (completes == ArgumentCompletion::kFileNames) {
      const CommandRow* row = FindCommandRow(first);
      // The value of an option is a file name when the row calls it one
      // ("--db NEWFILE"), and something else ("--format FMT") otherwise.
      auto files = FileNameSuggestions(d, [row](std::string_view option) {
        const std::string_view value = row == nullptr ? "" : OptionValue(*row, option);
        return !value.empty() && value.find("FILE") == std::string_view::npos;
      });
      if (files) return *files;
    }
    return FilterSuggestions(cmd->second.Suggest(*State, d).ToVector(), word);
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
