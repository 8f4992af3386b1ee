// Reads lines from input that is not a terminal (a pipe, a file): no
// prompt, no editing, no completion.
#pragma once

#include <string>

#include "console/line_reader.h"

namespace vorn::console {

class PlainReader : public LineReader {
 public:
  explicit PlainReader(int fd) : fd_(fd) {}
  // The next line without its "\n" or "\r\n"; a last line without a line
  // end still counts. After the last line: ReadResult{eof = true}.
  ReadResult ReadLine(const std::string& prompt, const Completer& complete) override;

 private:
  // Reads more input into buffer_; false at the end of input or on error.
  bool Fill();

  int fd_;
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace vorn::console
