// Drives the shell's commands over one database file, output captured: in
// each bucket it reaches, the listings, the count, bucket statistics, show
// of every key, completion of command names, key names and options with the
// menu laid out as the editor would draw it; then find, tree, check and the
// database statistics from the root, then every command of the command
// table with its help and example. The fuzz target runs it after the read
// path, so that every reader the shell has meets the same damage.
#pragma once

#include <string>

namespace vorn::fuzz {

struct ShellReport {
  bool opened = false;
  int lines_run = 0;  // command lines executed
  int buckets_entered = 0;
  int errors = 0;  // lines that ended in "Error: ..."
};

ShellReport DriveShell(const std::string& path);

}  // namespace vorn::fuzz
