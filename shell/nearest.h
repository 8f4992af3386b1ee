// The name a mistyped word most likely meant, for "did you mean" hints.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

// Edits between two texts, byte by byte: insertions, deletions,
// substitutions and swaps of two neighbours each count one.
size_t EditDistance(std::string_view a, std::string_view b);

// The name closest to typed, ASCII case ignored (LIST is a slip for
// list), when it is close enough to be a slip: at most
// one edit for words of up to four bytes, two for longer ones. Of equally
// close names the first wins. None for an empty word.
std::optional<std::string> NearestName(std::string_view typed,
                                       const std::vector<std::string>& names);

}  // namespace vorn::shell
