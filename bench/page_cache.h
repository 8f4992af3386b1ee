// Named page-cache states of a benchmark's own files, so that a figure that
// reads a file says how the kernel held it. Each state starts from the
// file dropped from the page cache (posix_fadvise DONTNEED) and read back:
//
//   small  read with read-ahead off (POSIX_FADV_RANDOM) in reads of one
//          4 KiB page: the cache holds the file in single pages, and a
//          fault on a mapping of it maps the pages around it (64 KiB).
//   large  read in 2 MiB reads with sequential read-ahead
//          (POSIX_FADV_SEQUENTIAL): the read-ahead grows its folios up to
//          2 MiB, and a fault maps the whole folio around the page.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::bench {

enum class CacheState { Small, Large };

// Puts the file into the state; false when it cannot be read.
bool SetCacheState(const std::string& file, CacheState state);

// Evidence of the state: maps the file, reads one byte every 2 MiB and
// yields the resident part of the mapping as a share of the file (about
// 64 KiB / 2 MiB = 0.03 in single pages, near 1 in 2 MiB folios).
double MappedShareOfSparseTouch(const std::string& file);

}  // namespace vorn::bench
