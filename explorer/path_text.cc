/*
 * Joins path elements left to right, putting a dot before all but the first.
 */
#include "explorer/path_text.h"

namespace vorn::explorer {

std::string pathKey(const std::vector<std::string>& path) {
  std::string key;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) key += '.';
    key += path[i];
  }
  return key;
}

}  // namespace vorn::explorer
