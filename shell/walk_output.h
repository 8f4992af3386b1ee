// The rows and log lines of a walk (find, tree). On a live store a walk may
// be read again from the start when the state moves on under it, so what it
// produced is held until the walk is known to have read one state, then
// written in the order it came; otherwise it is written at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/outcome.h"

namespace vorn::shell {

class WalkOutput {
 public:
  explicit WalkOutput(bool hold) : hold_(hold) {}

  // To standard output / as an error line ("Error: " and the message) on
  // standard error.
  void Out(std::string_view text);
  void LogError(std::string_view message);
  // The walk starts again: what is held is dropped.
  void Restart();
  // The walk read one state: what is held is written.
  void Flush();
  // Whether an error line was given since the walk last started: the walk
  // met damage.
  bool MetDamage() const { return errors_ > 0; }
  // The walk's outcome: damage met, or ok.
  Outcome outcome() const;

 private:
  bool hold_;
  size_t errors_ = 0;
  std::string out_;
  // Each log line with the length of out_ when it came.
  std::vector<std::pair<size_t, std::string>> logs_;
};

}  // namespace vorn::shell
