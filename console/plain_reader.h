// Reads lines from input that is not a terminal (a pipe, a file): no
// prompt, no editing, no completion.
#pragma once

#include <memory>
#include <string>

#include "base/status.h"

#include "console/line_reader.h"

namespace vorn::console {

class PlainReader : public LineReader {
 public:
  explicit PlainReader(int fd) : fd_(fd) {}
  ~PlainReader() override;
  PlainReader(const PlainReader&) = delete;
  PlainReader& operator=(const PlainReader&) = delete;
  // Reads the file at path (a script), closing it when done.
  static Result<std::unique_ptr<PlainReader>> OpenFile(const std::string& path);
  // The next line without its "\n" or "\r\n"; a last line without a line
  // end still counts. After the last line: ReadResult{eof = true}. A line
  // longer than maxLine bytes, or a failed read (a folder given as the
  // file), ends the input (eof), read no further; ReadError says why.
  ReadResult ReadLine(const std::string& prompt, const Completer& complete) override;
  Status ReadError() const override { return error_; }

  static constexpr size_t maxLine = size_t{1} << 20;

 private:
  // Reads more input into buffer_; false at the end of input or on error
  // (kept in error_).
  bool Fill();

  int fd_;
  bool owned_ = false;
  std::string buffer_;
  bool ended_ = false;
  Status error_;
};

}  // namespace vorn::console
