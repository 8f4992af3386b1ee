// The operating-system calls the store needs, behind one small interface:
// the file (open, size, positional read and write, flush, close), the
// whole-file lock, the read-only mapping, the memory page size and a sleep.
// Writing serves the initialisation of an empty file and the new files the
// store is asked to write (CreateNewFile: a backup's copy); never a file
// that holds data.
// One source file per platform implements it (platform_posix.cc, ...).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/status.h"

namespace vorn::pagestore {

// An open file. Holds the native handle (a descriptor on POSIX); the
// destructor closes it if Close() was not called.
class File {
 public:
  explicit File(intptr_t handle) : handle_(handle) {}
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  intptr_t handle() const { return handle_; }
  bool is_open() const;

  Result<int64_t> Size();
  // Reads up to n bytes at off; yields how many were read (short at EOF).
  Result<size_t> ReadAt(uint8_t* buf, size_t n, int64_t off);
  Status WriteAt(const uint8_t* buf, size_t n, int64_t off);
  Status Sync();  // flush to stable storage
  Status Close();

  // One non-blocking attempt at the whole-file lock: true when taken, false
  // when another holder keeps it, an error for any other failure.
  // The store takes it shared; exclusive is how a writer holds it. The lock
  // ends when the handle is closed.
  Result<bool> TryLock(bool exclusive);

  // Whether both handles refer to the same file on disk.
  Result<bool> SameFileAs(File& other);

 private:
  intptr_t handle_;
};

// Opens an existing file for reading only or for reading and writing; a
// missing file is an error (never created). Refuses anything but a regular
// file (a directory, pipe, socket, device or kernel pseudo-file:
// ErrNotRegularFile) without waiting for it and without writing to it.
Result<std::unique_ptr<File>> OpenFile(const std::string& path, bool read_only);

// A read-only view of the first `size` bytes of a file. The size may exceed
// the file's length; bytes past the end must never be touched.
//
// The file may still get shorter while it is mapped (another process
// truncates it). A read of a page that is gone then faults; for a mapping
// made here the fault is caught: zero-filled pages take the place of the
// rest of the mapping, from the faulting page on, the read goes on, and
// MappingFaults() counts it. Whoever reads must compare that count before
// trusting what it read, and make a new mapping before reading on.
struct Mapping {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int guard = -1;  // the slot that catches its faults; -1 when none
};
Result<Mapping> MapReadOnly(File& file, size_t size);
Status Unmap(Mapping& mapping);  // no-op for an empty mapping
// How many reads of this mapping met a page the file no longer holds.
// Cheap (one atomic load): meant to be asked at every page.
uint64_t MappingFaults(const Mapping& mapping);
// Asks for the mapped bytes [offset, offset + length) to be read in and
// mapped now, in one call, ahead of a walk that will read them: touching
// each page on its own first costs a fault per page. Only a hint: nothing
// is reported, and a range the file no longer holds is simply left alone.
void PrefetchMapped(const Mapping& mapping, size_t offset, size_t length);

// Asks for memory the program is about to fill, [data, data + length), to
// be backed by large pages where the system offers them: a table of
// megabytes filled at once then costs a handful of faults instead of one
// for every 4 KiB. Only a hint, for memory not yet touched.
void AdviseLargePages(void* data, size_t length);

int OsPageSize();
void SleepFor(std::chrono::milliseconds d);

}  // namespace vorn::pagestore
