// The line reader interface the shell reads its lines through, with the two
// shapes exchanged with the completion callback.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/status.h"
#include <vector>

#include "console/suggestion_list.h"

namespace vorn::console {

// The line being edited: its text, the cursor position counted in
// characters (code points), and the last key pressed (a short name such as
// "tab" or the typed text).
struct InputDocument {
  std::string Text;
  size_t CursorPosition = 0;
  std::string LastKey;

  // The text before the cursor (cursor counted in code points).
  std::string TextBeforeCursor() const;
};

// The list returned may view texts the completer keeps (see SuggestionList);
// the editor keeps it only until the next call or the end of the line.
using Completer = std::function<SuggestionList(const InputDocument&)>;

struct ReadResult {
  std::string line;
  bool eof = false;  // input ended (plain reader only): the program ends with 0
  // Ctrl-C was pressed but the terminal backend did not end the process
  // (only test backends return from an interrupt).
  bool interrupted = false;
};

class LineReader {
 public:
  virtual ~LineReader() = default;
  // Reads one line. The interactive editor draws the prompt (in cyan when
  // colours are on) and calls complete after every key that does not end
  // the line; Ctrl-D on an empty line yields an empty line.
  virtual ReadResult ReadLine(const std::string& prompt, const Completer& complete) = 0;
  // Why the input ended, when it did not simply end: it could not be read,
  // or a line was longer than the plain reader's bound. Ok otherwise.
  virtual Status ReadError() const { return Status::OK(); }
  // A person types the lines (the editor on a terminal): the shell may add
  // hints that a script must never see.
  virtual bool Interactive() const { return false; }
};

// The reader for standard input: the interactive editor when standard input
// and standard output are both terminals, the plain line reader otherwise.
// history_path names the editor's history file (empty: none); it is never
// opened for the plain reader. refuse_history, when given, is asked first
// and may give a reason not to use that file (it is the open database).
using HistoryRefusal = std::function<std::string(const std::string& path)>;
std::unique_ptr<LineReader> NewStdinReader(const std::string& history_path = {},
                                           const HistoryRefusal& refuse_history = {});

}  // namespace vorn::console
