#include "console/plain_reader.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "console/platform.h"

namespace vorn::console {

PlainReader::~PlainReader() {
  if (owned_) platform::CloseDescriptor(fd_);
}

Result<std::unique_ptr<PlainReader>> PlainReader::OpenFile(const std::string& path) {
  const int fd = platform::OpenForReading(path);
  if (fd < 0) return Status::IOError("open " + path + ": " + std::strerror(errno));
  auto reader = std::make_unique<PlainReader>(fd);
  reader->owned_ = true;
  return reader;
}

bool PlainReader::Fill() {
  if (ended_) return false;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof(buf));
    if (n > 0) {
      buffer_.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // No input at all (Windows: a child started without a standard input
    // handle) is an end; any other failure is an error, never the end.
    if (n < 0 && errno != EBADF) {
      error_ = Status::IOError(std::string("read: ") + std::strerror(errno));
    }
    ended_ = true;
    return false;
  }
}

ReadResult PlainReader::ReadLine(const std::string&, const Completer&) {
  size_t scanned = 0;
  for (;;) {
    const size_t nl = buffer_.find('\n', scanned);
    if (nl != std::string::npos) {
      ReadResult r;
      r.line = buffer_.substr(0, nl);
      if (!r.line.empty() && r.line.back() == '\r') r.line.pop_back();
      buffer_.erase(0, nl + 1);
      return r;
    }
    scanned = buffer_.size();
    if (scanned > maxLine) {
      ended_ = true;
      buffer_.clear();
      error_ = Status::InvalidArgument("line longer than 1 MiB");
      break;
    }
    if (!Fill()) break;
  }
  if (!error_.ok() || buffer_.empty()) return ReadResult{"", true};
  // The last line had no line end; it still counts.
  ReadResult r;
  r.line = std::move(buffer_);
  buffer_.clear();
  if (!r.line.empty() && r.line.back() == '\r') r.line.pop_back();
  return r;
}

}  // namespace vorn::console
