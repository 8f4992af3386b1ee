// A file the program makes for the user (a copy, an export), written under
// a short name of its own in its target's folder and given the target's
// name only when whole.
//
// On POSIX the folder is held open from the start: the file is created,
// removed and renamed through it (openat, unlinkat, renameat), so that a
// folder renamed meanwhile still loses the file it should lose, and the
// name is ".vorn-" with 8 hex digits, so that a target name as long as the
// folder allows still works. While it exists, SIGINT, SIGTERM and SIGHUP
// remove it before they end the process as they would have; on Windows a
// console's Ctrl-C, Ctrl-Break or close does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/status.h"
#include "pagestore/platform.h"

namespace vorn::pagestore {

// What an existing path names, links followed.
enum class PathKind { Missing, Regular, Other };
// Other: a folder, device, pipe, socket or anything else that a file
// written for the user must never replace.
Result<PathKind> KindOfPath(const std::string& path);

class TempFile {
 public:
  // Creates it, owner-only (0600 whatever the umask; on Windows the
  // folder's default access), beside target.
  static Result<std::unique_ptr<TempFile>> Create(const std::string& target);
  // Removes it unless it was published.
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // The open file; null once closed.
  File* file() { return file_.get(); }
  // Flushes to stable storage and closes.
  Status Finish();
  // Removes it and creates it again, empty.
  Status Recreate();
  // Gives it the target's name in one step, replacing an existing target
  // only when asked (otherwise that is an error, decided atomically), made
  // durable (the folder flushed).
  Status Publish(bool replace);

  // Its path, for reading it back and for messages.
  const std::string& path() const { return path_; }

 private:
  TempFile() = default;
  Status Open();
  void Remove();

  std::string target_, base_, name_, path_;  // base_: the target's name in its folder
  std::string folderPath_;
  intptr_t folder_ = -1;  // POSIX: the folder's descriptor
  int slot_ = -1;         // its entry in the table the signal handler removes
  bool gone_ = false;     // published or removed
  std::unique_ptr<File> file_;
};

}  // namespace vorn::pagestore
