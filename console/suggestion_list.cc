#include "console/suggestion_list.h"

#include <algorithm>

namespace vorn::console {

SuggestionList SuggestionList::View(TextSource source,
                                    std::vector<std::pair<size_t, size_t>> ranges) {
  SuggestionList list;
  list.source_ = std::move(source);
  for (const auto& [lo, hi] : ranges) {
    if (hi <= lo) continue;
    list.starts_.push_back(list.total_);
    list.ranges_.push_back({lo, hi});
    list.total_ += hi - lo;
  }
  return list;
}

std::string_view SuggestionList::Text(size_t i) const {
  if (!source_) return owned_[i].Text;
  // The range holding list index i: the last one starting at or before it.
  const size_t r =
      size_t(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
  return source_(ranges_[r].first + (i - starts_[r]));
}

std::string_view SuggestionList::Description(size_t i) const {
  return source_ ? std::string_view() : std::string_view(owned_[i].Description);
}

std::vector<Suggestion> SuggestionList::ToVector() const {
  if (!source_) return owned_;
  std::vector<Suggestion> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back({std::string(Text(i)), std::string()});
  return out;
}

}  // namespace vorn::console
