// The built program as a running child process (POSIX) whose standard input
// stays open between commands, so a test can act while the shell holds its
// file lock, or read the child's memory figures before it quits.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorn::e2e {

class LiveProgram {
 public:
  LiveProgram() = default;
  LiveProgram(const LiveProgram&) = delete;
  LiveProgram& operator=(const LiveProgram&) = delete;
  // Kills the child (by its own pid) if it still runs, and reaps it.
  ~LiveProgram();

  // env entries "NAME=value" are added to the inherited environment.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {});
  bool Send(const std::string& bytes);
  void CloseInput();

  // Collects output until pred() holds, the child closes both streams, or
  // timeout_ms pass; returns pred().
  bool WaitFor(const std::function<bool()>& pred, int timeout_ms = 30000);
  bool WaitForOut(const std::string& text, int timeout_ms = 30000);
  // Collects the rest of the output and reaps the child: the exit status as
  // 0 to 255 (or 128 + signal), none after timeout_ms.
  std::optional<int> Wait(int timeout_ms = 30000);

  // The child's peak resident set so far in KiB (VmHWM), 0 when unknown.
  uint64_t PeakRssKiB() const;

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  pid_t pid() const { return pid_; }

 private:
  // One round of reading whatever is ready; false when both streams closed.
  bool Pump(int timeout_ms);

  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  std::optional<int> status_;
};

}  // namespace vorn::e2e
