// The completer that the line editor calls after every key press.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/action.h"

namespace vorn::shell {

// The document's text before its first space; empty without a space.
std::string FirstWord(const console::InputDocument& d);

// The word before the cursor: the text before the cursor after its last
// space (all of it when there is none).
std::string_view WordBeforeCursor(const console::InputDocument& d);

// The argument of a command that completes key names: the text from after
// the command, its space and any further spaces, up to the cursor, and the
// code point index where it starts. None when the cursor is not past that
// point.
struct ArgumentWord {
  std::string_view text;
  size_t start = 0;
};
std::optional<ArgumentWord> WholeArgumentBeforeCursor(const console::InputDocument& d);

// The suggestions whose text begins with word, ignoring case; all of them
// when word is empty. Order is kept.
std::vector<console::Suggestion> FilterSuggestions(std::vector<console::Suggestion> suggestions,
                                                   std::string_view word);

// The keys of entries that begin with word, ignoring case, in entry order:
// the same as filtering the key suggestions, as a view of the listing (no
// key is copied). When entries are in ascending byte order (as a listing
// is) and the word is ASCII, the matches are found by binary search, as a
// few ranges, instead of a walk.
console::SuggestionList MatchingKeySuggestions(const explorer::EntryList& entries,
                                               std::string_view word, bool sorted);

// As MatchingKeySuggestions, the keys that name nested buckets alone.
console::SuggestionList MatchingBucketSuggestions(const explorer::EntryList& entries,
                                                  std::string_view word);

struct StateCompleter {
  StateCompleter(explorer::State* state, CommandRegistry* registry)
      : State(state), Registry(registry) {}

  explorer::State* State = nullptr;
  CommandRegistry* Registry = nullptr;

  console::SuggestionList Complete(const console::InputDocument& d) const;
};

}  // namespace vorn::shell
