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

// The state of one line being edited, apart from any terminal. The text is
// kept as code points so the cursor is counted the way InputDocument counts.
// A selected suggestion is shown in place of the text it replaces but only
// written into the text when the next key edits or moves, so that Tab can
// go on cycling through the same list.
class LineState {
 public:
  enum class Outcome { kContinue, kAccept, kEmptyEof, kInterrupt, kClearScreen };

  // Applies an editing key (not the menu and history keys).
  Outcome Apply(const Key& key);
  // Moves the selection: Tab/Down/Ctrl-N forward, Shift-Tab/Up/Ctrl-P back,
  // PgDn/PgUp by `page` rows.
  void Navigate(KeyCode code, size_t page);
  void InsertPaste(std::string_view bytes);
  // Replaces the whole line (a line from the history), the cursor at the
  // end unless placed; the menu stays closed until the next edit.
  void SetText(std::u32string text, size_t cursor = std::u32string::npos);
  // Calls the completer with the text and cursor as edited (not as shown).
  void Complete(const Completer& complete, std::string last_key);

  // The line as shown: the selection in place of the text it replaces.
  std::u32string VisibleText() const;
  size_t VisibleCursor() const;
  // Where the text that a suggestion replaces starts (a code point index).
  size_t ReplaceStart() const;
  std::string Line() const { return EncodeUtf8(VisibleText()); }

  const std::u32string& text() const { return text_; }
  size_t cursor() const { return cursor_; }
  const SuggestionList& suggestions() const { return suggestions_; }
  int selected() const { return selected_; }
  bool menu_shown() const { return !hidden_ && !suggestions_.empty(); }
  size_t& menu_first() { return menu_first_; }
  MenuWidths& menu_widths() { return menu_widths_; }

 private:
  void CommitSelection();
  size_t WordStart() const;  // after the last space before the cursor
  size_t PrevWordBoundary() const;
  size_t NextWordBoundary() const;
  void Insert(std::u32string_view cps);
  void Erase(size_t from, size_t to);
  // Erases, keeping the text for Ctrl-Y; kills in a row add up, as one.
  void Kill(size_t from, size_t to);
  Outcome ApplyEdit(const Key& key);

  std::u32string text_;
  size_t cursor_ = 0;
  std::u32string killed_;
  bool killing_ = false;  // the last key killed text
  SuggestionList suggestions_;
  std::u32string completed_text_;  // the text the list was made for
  int selected_ = -1;
  size_t menu_first_ = 0;
  MenuWidths menu_widths_;  // held while the same list scrolls
  bool hidden_ = true;      // no menu before the first edit or menu key
};

// Draws a LineState: every redraw is one string written at once.
class LineRenderer {
 public:
  // Prompt, line, menu, cursor back in place. clear_screen: Ctrl-L.
  std::string Redraw(const std::string& prompt, LineState& state, TerminalSize size,
                     bool clear_screen);
  // The line without menu, then the cursor at the start of a fresh line.
  std::string Finish(const std::string& prompt, const LineState& state, TerminalSize size);
  // What Finish would write, the renderer left as it is.
  std::string FinishText(const std::string& prompt, const LineState& state,
                         TerminalSize size) const;
  // Erases what the editor drew, leaving the cursor where its first row
  // began; RestoreAfterOutput draws it again below whatever came between.
  std::string EraseForOutput() const;
  const std::string& RestoreAfterOutput() const { return last_frame_; }
  void set_color(bool on) { color_ = on; }
  void set_menu_rows(size_t rows) { menu_rows_ = rows; }
  size_t menu_rows() const { return menu_rows_; }
  void Reset() {
    cursor_row_ = 0;
    last_frame_.clear();
  }

 private:
  bool color_ = true;
  size_t menu_rows_ = 8;
  size_t cursor_row_ = 0;   // row of the cursor below the prompt's first row
  std::string last_frame_;  // the last redraw, from the start of the first row
};

class LineEditor : public LineReader, private OutputGuard {
 public:
  LineEditor(std::unique_ptr<Terminal> terminal, EditorOptions options);
  ~LineEditor() override;
  ReadResult ReadLine(const std::string& prompt, const Completer& complete) override;
  bool Interactive() const override { return true; }

  // The lines accepted so far in this run, oldest first (with those of the
  // history file before them).
  const std::vector<std::u32string>& history() const { return history_; }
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
  // Up/Down and Ctrl-P/Ctrl-N without a menu selection: earlier lines.
  void StepHistory(LineState& state, bool back);
  // Ctrl-R: searches the history backwards as the user types. Returns the
  // key that ended the search, to be handled as usual (Enter accepts the
  // line found); Escape and Ctrl-G give back the line as it was.
  Next SearchHistory(LineState& state, Key& key);
  void AddToHistory(const std::string& line);

  // OutputGuard: output to the terminal while a line is edited.
  void BeforeOutput() override;
  void AfterOutput() override;

  std::unique_ptr<Terminal> term_;
  EditorOptions options_;
  LineRenderer renderer_;
  std::string pending_;  // bytes read; decoded up to pending_at_
  size_t pending_at_ = 0;
  bool discarding_ = false;  // within an overlong escape sequence being dropped
  std::vector<std::u32string> history_;
  std::unique_ptr<HistoryFile> history_file_;  // none: the history ends with the run
  size_t history_pos_ = 0;                     // history_.size(): the line being typed
  std::u32string draft_;                       // the line being typed, while browsing
  bool drawn_ = false;                         // the editor's area is on the screen
  std::string paste_rest_;                     // what follows the line break of a paste being run
  bool paste_pending_ = false;
};

}  // namespace vorn::console
