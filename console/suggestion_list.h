// What a completion callback offers: a list of (text, description) pairs.
//
// A completer for the keys of a bucket of a million keys must not build a
// million strings at every key press, so a list is either suggestions of its
// own (small lists: commands, options) or a view of texts kept elsewhere,
// given as ranges of indices into a source that outlives the list. Only the
// rows the menu shows, and the one selected, are ever read.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::console {

struct Suggestion {
  std::string Text;
  std::string Description;
};

class SuggestionList {
 public:
  // Yields the text of item i of a source; the texts it yields must stay
  // valid for as long as any copy of the list is in use.
  using TextSource = std::function<std::string_view(size_t)>;

  SuggestionList() = default;
  SuggestionList(std::vector<Suggestion> owned) : owned_(std::move(owned)) {}  // NOLINT: implicit
  SuggestionList(std::initializer_list<Suggestion> owned) : owned_(owned) {}

  // The items [lo, hi) of each range of source, in the order given, with
  // empty descriptions.
  static SuggestionList View(TextSource source, std::vector<std::pair<size_t, size_t>> ranges);

  size_t size() const { return source_ ? total_ : owned_.size(); }
  bool empty() const { return size() == 0; }
  std::string_view Text(size_t i) const;
  std::string_view Description(size_t i) const;

  // A copy of every item, for small lists and tests.
  std::vector<Suggestion> ToVector() const;

  // Where in the line (a code point index) the text that a suggestion
  // replaces begins. Unset: the word before the cursor, after its last
  // space. A completer that completes a whole argument, spaces and all,
  // sets the argument's start.
  std::optional<size_t> replace_from() const { return replace_from_; }
  void set_replace_from(size_t cps) { replace_from_ = cps; }
  // More suggestions are still being gathered: the editor asks again while
  // no key is waiting, and marks the menu until the list is whole.
  bool more_coming() const { return more_coming_; }
  void set_more_coming(bool more) { more_coming_ = more; }

 private:
  std::vector<Suggestion> owned_;
  TextSource source_;
  std::vector<std::pair<size_t, size_t>> ranges_;
  std::vector<size_t> starts_;  // list index of each range's first item
  size_t total_ = 0;
  std::optional<size_t> replace_from_;
  bool more_coming_ = false;
};

}  // namespace vorn::console
