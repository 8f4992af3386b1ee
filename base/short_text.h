// Equality of texts of a few bytes (field and member names), compared in
// place: a library call for each costs more than the bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn {

inline bool SameShortText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace vorn
