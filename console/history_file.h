// The history file: the lines typed at the prompt kept across runs, when
// the user names a file for them. Owner-only, bounded to the newest lines.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace vorn::console {

class HistoryFile {
 public:
  // The file never holds more than this many lines.
  static constexpr size_t kMaxLines = 1000;
  // Nor is more than this read of it at start: its tail, whatever the
  // file holds.
  static constexpr size_t kMaxBytesRead = size_t{1} << 20;

  // Reads the newest kMaxLines lines of the file at path (of its last
  // kMaxBytesRead bytes); a missing file is created (owner-only) and empty.
  // Errors: the path names no regular file (a FIFO, a device, a folder:
  // refused without waiting on it or reading it), or the file cannot be
  // created, opened or read.
  static Result<std::unique_ptr<HistoryFile>> Open(const std::string& path);

  // Oldest first.
  const std::vector<std::string>& lines() const { return lines_; }

  // Whether a line is ever written: not a blank one, and not one that
  // starts with a space (the way to keep a line out of the file).
  static bool Keeps(std::string_view line);

  // Appends the line when Keeps allows. Once the file would pass
  // kMaxLines it is written afresh with the newest ones.
  Status Append(std::string_view line);

 private:
  explicit HistoryFile(std::string path) : path_(std::move(path)) {}
  Status Rewrite();

  std::string path_;
  std::vector<std::string> lines_;  // the newest, at most kMaxLines
  size_t lines_in_file_ = 0;        // as the file holds them now
  bool last_line_open_ = false;     // the file's last line has no line break
};

}  // namespace vorn::console
