// Fresh memory made ready in one call. Writing to newly allocated memory
// costs a page fault at the first write to each page, which dominates the
// building of a list of millions of keys; asking for the whole block at
// once spares most of that.
#pragma once

#include <cstddef>

namespace vorn::explorer {

// Asks the system to back the pages that lie wholly within [p, p + n) with
// memory now. Only a hint: nothing is reported, and the memory's contents
// stay undefined. One source file per platform implements it.
void PrepareFreshMemory(void* p, size_t n);

}  // namespace vorn::explorer
