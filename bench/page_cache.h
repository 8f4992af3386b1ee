// Named page-cache states of a benchmark's own files, so that a figure that
// reads a file says how the kernel held it. Each state starts from the
// file dropped from the page cache (posix_fadvise DONTNEED) and read back:
//
//   small  read with read-ahead off (POSIX_FADV_RANDOM) in reads of
//          1 MiB: the cache holds the file in single 4 KiB pages, and a
//          fault on a mapping of it maps the pages around it (64 KiB).
//   large  faulted in through a mapping given MADV_HUGEPAGE, one touch a
//          page: the fault path then reads ahead in folios of 2 MiB (a
//          plain sequential read grows its folios only as far as its
//          read-ahead window lets it, which for a file of tens of MB is
//          far less), and a later fault maps the whole folio around it.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::bench {

enum class CacheState { Small, Large };

// Drops the file from the page cache (flushed first: dirty pages stay).
// A file that cannot be opened is left alone.
void DropFromCache(const std::string& file);

// Puts the file into the state; false when it cannot be read.
bool SetCacheState(const std::string& file, CacheState state);

// Evidence of the state: maps the file, reads one byte every 2 MiB and
// yields the resident part of the mapping as a share of the file (about
// 64 KiB / 2 MiB = 0.03 in single pages, near 1 in 2 MiB folios).
double MappedShareOfSparseTouch(const std::string& file);

}  // namespace vorn::bench
