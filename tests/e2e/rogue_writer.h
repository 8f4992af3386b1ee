// A writer that ignores the file lock (POSIX): a separate process that keeps
// changing a database file while a test runs the shell on it, the way a
// controller that does not take the lock, or a stray tool, would. It
// overwrites pages with random bytes (data pages first, then the meta pages)
// or, in the shrink phase, cuts the file short and puts it back.
//
// It keeps its own image of what the file must hold when it alone writes:
// Stop() returns that image, so a test can tell that nobody else (the shell)
// wrote to the file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::e2e {

class RogueWriter {
 public:
  enum class Phase {
    kDataPages,  // random bytes at random places in pages 2 and up
    kMetaPages,  // random bytes into meta pages 0 and 1
    kShrink,     // truncate to shrink_to, wait, write the whole image back
  };
  struct Options {
    uint32_t page_size = 4096;
    uint64_t seed = 1;
    // Run in turn, each for phase_ms, and round again until Stop().
    std::vector<Phase> phases = {Phase::kDataPages, Phase::kMetaPages};
    int phase_ms = 1000;
    int pause_us = 500;  // between two writes (or between cut and restore)
    off_t shrink_to = 8192;
  };

  RogueWriter() = default;
  RogueWriter(const RogueWriter&) = delete;
  RogueWriter& operator=(const RogueWriter&) = delete;
  ~RogueWriter();  // stops the writer if it still runs

  bool Start(const std::string& path, const Options& options);
  // Ends the writer (a shrunk file is put back first) and returns the bytes
  // the file holds if only the writer wrote; none when the writer failed.
  std::optional<std::string> Stop();
  // Writes made (truncations count too); known after Stop().
  uint64_t writes() const { return writes_; }

 private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;  // closed to tell the writer to stop
  std::string path_;
  uint64_t writes_ = 0;
};

// The whole file as bytes (empty when it cannot be read).
std::string ReadWholeFile(const std::string& path);

}  // namespace vorn::e2e
