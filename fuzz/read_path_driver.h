// Drives the whole read path over one database image the way the shell
// does: open, list every bucket it can reach to a bounded depth, count, get
// every key, enter nested buckets, bucket statistics at each level, database
// statistics, then the whole-file walks of find, tree and check. Used by
// the regression and damage tests; the fuzz target drives the same queries
// through the shell's commands (RunFuzzInput).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/shell_driver.h"

namespace vorn::fuzz {

struct DriveReport {
  bool opened = false;
  std::string open_error;
  int buckets_listed = 0;
  int values_read = 0;
  int errors = 0;          // query errors met (damage reported, not a crash)
  int check_problems = 0;  // what the integrity check found
};

// The image with the checksum of each meta record set to match the record
// (meta page 1 looked for at meta page 0's page size when that is
// plausible, else at 4096), so that a mutation anywhere else still leaves an
// image that opens and is read page by page. The file format carries no
// other checksum. Inputs shorter than a meta page come back as they are.
std::string WithRepairedChecksums(const uint8_t* data, size_t size);

// Writes the image to scratch_path, then opens and walks it.
DriveReport DriveReadPath(const uint8_t* data, size_t size, const std::string& scratch_path);

// One fuzz input as the target runs it: checksums repaired, written to
// scratch_path, then the shell's commands over it (which reach every query
// of the read path above, and the shell's own code besides).
ShellReport RunFuzzInput(const uint8_t* data, size_t size, const std::string& scratch_path);

}  // namespace vorn::fuzz
