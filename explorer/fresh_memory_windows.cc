#include "explorer/fresh_memory.h"

namespace vorn::explorer {

// Windows has no call that commits and maps private pages ahead of their
// first write (PrefetchVirtualMemory reads file-backed pages only); the
// pages come one fault at a time.
void PrepareFreshMemory(void*, size_t) {}

}  // namespace vorn::explorer
