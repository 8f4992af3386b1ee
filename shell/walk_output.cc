#include "shell/walk_output.h"

#include "console/output.h"

namespace vorn::shell {

void WalkOutput::Out(std::string_view text) {
  if (hold_) {
    out_ += text;
  } else {
    console::Out(text);
  }
}

void WalkOutput::LogError(std::string_view line) {
  ++errors_;
  if (hold_) {
    logs_.emplace_back(out_.size(), line);
  } else {
    console::LogError(line);
  }
}

void WalkOutput::Restart() {
  out_.clear();
  logs_.clear();
  errors_ = 0;
}

void WalkOutput::Flush() {
  size_t written = 0;
  for (const auto& [at, line] : logs_) {
    if (at > written) console::Out(std::string_view(out_).substr(written, at - written));
    written = at;
    console::LogError(line);
  }
  if (written < out_.size()) console::Out(std::string_view(out_).substr(written));
  out_.clear();
  logs_.clear();
}

Outcome WalkOutput::outcome() const {
  return errors_ > 0 ? Outcome::Found(Outcome::Finding::kDamage) : Outcome();
}

}  // namespace vorn::shell
