// The floor of a whole-process figure: the least a process must do to give
// the same result, measured by running just that. Each probe maps the file
// and reads one byte of each page the command must read, walking the
// bucket trees by their page layout, with none of the program's work
// (checks, decoding, lists, tables) on top.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::bench {

// The pages list-all of a top-level bucket must read: its tree pages, and
// for a value that starts on another page of a large leaf, the pages of its
// first 53 bytes. Yields the number of pages read, 0 when the file or the
// bucket cannot be read.
// With mapped_rss, also the resident part of the probe's mapping after the
// reads: what the kernel maps for them, which may be more than the pages
// read (it can map a large page-cache folio whole).
uint64_t TouchListingPages(const std::string& file, const std::string& bucket,
                           uint64_t* mapped_rss = nullptr);

// The pages stats-bucket at the root must read: the tree pages of every
// bucket, nested ones included (an inline bucket lies in its parent's leaf).
// With `advice`, the mapping is first given that madvise advice (the
// choices of how a walk's mapping reads, side by side).
// kPopulate: each branch's children asked for in runs first, as the cursor
// asks for them.
inline constexpr int kPopulate = -100;
uint64_t TouchTreePages(const std::string& file, int advice = 0);

// The tree pages of every bucket below `bucket` (a top-level bucket, or
// the root when empty), nested ones included, read with pread a page at a
// time into one buffer: the first page of each (header and elements), or
// with `extents` every byte of each page's extent (what a page hash reads).
struct PreadFigures {
  uint64_t pages = 0, bytes = 0;
};
PreadFigures PreadTreePages(const std::string& file, const std::string& bucket, bool extents);

// Reads both files whole, a megabyte of each at a time into two buffers,
// and compares every byte: the floor of comparing two unrelated files.
// Yields the number of megabyte pieces that differ, or -1 when either
// cannot be read.
int64_t CompareFiles(const std::string& a, const std::string& b);

// Writes n bytes to standard output in pieces of a megabyte: the floor of
// writing a command's output to the same sink.
void WriteBytes(uint64_t n);

// The floor of get: the file's bytes read in 1 MiB pieces and written to
// standard output (as the program does, into a pipe widened to 1 MiB). False
// when the file cannot be read.
bool CopyOut(const std::string& file);

}  // namespace vorn::bench
