// The text of a bucket path, as pwd shows it.
#pragma once

#include <string>
#include <vector>

namespace vorn::explorer {

// The elements of path joined with "." ("" at the root). Display only: the
// caches key on the elements themselves, since names may hold dots.
std::string pathKey(const std::vector<std::string>& path);

}  // namespace vorn::explorer
