// Output held until a live read is known to be one state (an export to
// standard output): kept in an owner-only file in the system's temporary
// folder rather than in memory, so that what it holds may be larger than
// memory. The file is removed at the end, on every error and by the
// signals that end the process (pagestore/temp_file.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/status.h"
#include "pagestore/temp_file.h"

namespace vorn::explorer {

class HeldOutput {
 public:
  static Result<std::unique_ptr<HeldOutput>> Create();

  Status Append(std::string_view bytes);
  // Empty again (the read starts again).
  Status Restart();
  // Hands what is held to write, in pieces, from the start.
  Status Replay(const std::function<void(std::string_view)>& write);

 private:
  explicit HeldOutput(std::unique_ptr<pagestore::TempFile> file) : file_(std::move(file)) {}

  std::unique_ptr<pagestore::TempFile> file_;
  uint64_t size_ = 0;
};

}  // namespace vorn::explorer
