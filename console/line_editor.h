// The interactive line editor: edits one line in raw mode, asks the
// completion callback after every key and draws its suggestions as a menu
// under the word being completed. Text is laid out in terminal columns and
// the cursor moves by user-perceived character (grapheme cluster).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/history_file.h"
#include "console/line_history.h"
#include "console/line_renderer.h"
#include "console/line_state.h"
#include "console/keys.h"
#include "console/line_reader.h"
#include "console/menu.h"
#include "console/output.h"
#include "console/terminal.h"

namespace vorn::console {

// Longer than any key or report a terminal sends: an escape sequence that
// runs on past this many bytes is dropped as garbage.
inline constexpr size_t kMaxEscapeSequence = 64;

struct EditorOptions {
  bool color = true;           // cyan prompt and coloured menu
  size_t menu_rows = 8;        // the menu window; longer lists scroll
  int escape_timeout_ms = 50;  // how long a lone ESC waits to become Escape
};

class LineEditor : public LineReader, private OutputGuard {
 public:
  LineEditor(std::unique_ptr<Terminal> terminal, EditorOptions options);
  ~LineEditor() override;
  ReadResult ReadLine(const std::string& prompt, const Completer& complete) override;
  bool Interactive() const override { return true; }

  // The lines accepted so far in this run, oldest first (with those of the
  // history file before them).
  const std::vector<std::u32string>& history() const { return history_.lines(); }
  // Starts the history with the file's lines and appends each line
  // accepted from now on to it. A file that fails to take a line is
  // reported once and no longer written.
  void UseHistoryFile(std::unique_ptr<HistoryFile> file);

 private:
  enum class Next { kKey, kRedraw, kClosed };
  // Waits for the next complete key in pending_ (or a resize / the end).
  Next NextKey(Key& key);
  void SkipOverlongSequence();
  // Appends what the terminal has within timeout_ms (0: only what is
  // already waiting) to pending_.
  ReadStatus ReadMore(int timeout_ms);
  bool Waiting() const { return pending_at_ < pending_.size(); }
  // Whether more keys are waiting, read now if need be: a burst is drained
  // before anything is completed or drawn.
  bool MoreInputWaiting();
  std::string ReadPaste();
  // Puts the next line of a paste into state; true when a line break
  // ended it, so that it is to be entered as if typed.
  bool NextPastedLine(LineState& state);
  void Redraw(const std::string& prompt, LineState& state, bool clear_screen = false);
  ReadResult Finish(const std::string& prompt, const LineState& state, bool eof);
  // Ctrl-R: searches the history backwards as the user types. Returns the
  // key that ended the search, to be handled as usual (Enter accepts the
  // line found); Escape and Ctrl-G give back the line as it was.
  Next SearchHistory(LineState& state, Key& key);

  // OutputGuard: output to the terminal while a line is edited.
  void BeforeOutput() override;
  void AfterOutput() override;

  std::unique_ptr<Terminal> term_;
  EditorOptions options_;
  LineRenderer renderer_;
  std::string pending_;  // bytes read; decoded up to pending_at_
  size_t pending_at_ = 0;
  bool discarding_ = false;  // within an overlong escape sequence being dropped
  LineHistory history_;
  bool drawn_ = false;      // the editor's area is on the screen
  std::string paste_rest_;  // what follows the line break of a paste being run
  bool paste_pending_ = false;
};

}  // namespace vorn::console
