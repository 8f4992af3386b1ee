#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "explorer/fresh_memory.h"

namespace vorn::explorer {

void PrepareFreshMemory(void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  static const auto kPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) / kPage * kPage;
  const auto end = (reinterpret_cast<uintptr_t>(p) + n) / kPage * kPage;
  // Older kernels refuse the advice (EINVAL): the pages then come one fault
  // at a time, as without it.
  if (begin < end)
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace vorn::explorer
