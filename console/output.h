// Console output: standard output and standard error written unbuffered, in
// the order the pieces come, log lines with a local date-and-time prefix,
// and the one structured (key=value) error line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::console {

// Writes all of text to standard output / standard error at once (retrying
// short writes). Nothing is buffered by the program.
void Out(std::string_view text);
void Err(std::string_view text);

// "YYYY/MM/DD HH:MM:SS " in local time, then text, then a line end when the
// text has none; to standard error.
void Log(std::string_view text);

// -q: Log writes nothing from now on; errors (LogError, LogStructuredError)
// are still written.
void SetQuiet(bool quiet);
bool Quiet();

// The log line "Error: <message>", after the origin of the line being run
// when one is set (a script's "FILE:LINE: ").
void LogError(std::string_view message);
// Where the lines run from now on come from, written before "Error: " (empty:
// nothing). Set by the shell around each line of a script.
void SetErrorOrigin(std::string origin);

// time="<local RFC 3339>" level=error msg="<msg>" on standard error, values
// quoted (with backslash escapes) when they hold characters other than
// letters, digits and - . _ / @ ^ +.
void LogStructuredError(std::string_view msg);

// One value of a structured line: as it is when it holds only ASCII letters,
// digits and - . _ / @ ^ +, otherwise in double quotes with backslash escapes.
std::string QuoteLogValue(std::string_view value);

// Whether standard output / standard error is a terminal (on Windows a
// console or a Cygwin/MSYS pseudo-terminal pipe). Decided once.
bool OutIsTerminal();
bool ErrIsTerminal();

// While the line editor has a line on the terminal, output to a stream that
// is a terminal must not land inside the editor's drawing. The editor
// installs a guard for as long as it edits: such a write first erases the
// editor's area (BeforeOutput), then is written with its line ends made
// carriage return and line feed (the terminal is in raw mode) and a line
// end added when it has none, then the editor draws itself again below it
// (AfterOutput). Writes to a pipe or a file are not touched.
class OutputGuard {
 public:
  virtual ~OutputGuard() = default;
  virtual void BeforeOutput() = 0;
  virtual void AfterOutput() = 0;
};
// Installs the guard; nullptr removes it.
void SetOutputGuard(OutputGuard* guard);

// Whether what was last written to a terminal left the cursor after text
// of its row (a value without a line end), forgetting it: the editor then
// starts its prompt on a fresh row, so that the text stays on the screen.
bool TakeOutputMidLine();

// While a command's output is paged, what it writes to either stream that
// is a terminal goes to the pager, in order, instead (a capture still takes
// precedence). Take must not write through Out or Err.
class OutputDiversion {
 public:
  virtual ~OutputDiversion() = default;
  virtual void Take(std::string_view text) = 0;
};
// Installs the diversion; nullptr removes it.
void SetOutputDiversion(OutputDiversion* diversion);

// For tests: send both streams to in-memory buffers instead of the
// descriptors; Capture ends at destruction.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  const std::string& out() const;
  const std::string& err() const;
  // Both streams in write order, each piece prefixed by "1:" or "2:" per write.
  const std::string& interleaved() const;
  // Standard output is read no further once it holds this many bytes, as
  // when the user quits a pager: what follows is dropped and the command is
  // told to stop (console::OutputStopped).
  void QuitReadingAfter(size_t bytes) { quitAfter_ = bytes; }

 private:
  friend struct CaptureAccess;
  std::string out_, err_, interleaved_;
  size_t quitAfter_ = SIZE_MAX;
  Capture* previous_ = nullptr;  // captures nest; the innermost one receives
};

}  // namespace vorn::console
