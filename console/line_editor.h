// The interactive line editor: edits one line in raw mode, asks the
// completion callback after every key and draws its suggestions as a menu
// under the line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/line_reader.h"
#include "console/terminal.h"

namespace vorn::console {

struct EditorOptions {
  bool color = true;           // cyan prompt and coloured menu
  size_t menu_rows = 8;        // the menu window; longer lists scroll
  int escape_timeout_ms = 50;  // how long a lone ESC waits to become Escape
};

// The state of one line being edited, apart from any terminal. The text is
// kept as code points so the cursor is counted the way InputDocument counts.
// A selected suggestion is shown in place of the word before the cursor but
// only written into the text when the next key edits or moves, so that Tab
// can go on cycling through the same list.
class LineState {
 public:
  enum class Outcome { kContinue, kAccept, kEmptyEof, kInterrupt, kClearScreen };

  // Applies an editing key. Menu keys (Tab, Shift-Tab, Up, Down) go to
  // Navigate instead.
  Outcome Apply(const Key& key);
  static bool IsMenuKey(KeyCode code);
  void Navigate(KeyCode code);
  void InsertPaste(std::string_view bytes);
  // Calls the completer with the text and cursor as edited (not as shown).
  void Complete(const Completer& complete, std::string last_key);

  // The line as shown: the selection in place of the word before the cursor.
  std::u32string VisibleText() const;
  size_t VisibleCursor() const;
  std::string Line() const { return EncodeUtf8(VisibleText()); }

  const std::u32string& text() const { return text_; }
  size_t cursor() const { return cursor_; }
  const SuggestionList& suggestions() const { return suggestions_; }
  int selected() const { return selected_; }
  bool menu_shown() const { return !hidden_ && !suggestions_.empty(); }
  size_t& menu_first() { return menu_first_; }

 private:
  void CommitSelection();
  size_t WordStart() const;  // after the last space before the cursor
  size_t PrevWordBoundary() const;
  size_t NextWordBoundary() const;
  void Insert(std::u32string_view cps);
  void Erase(size_t from, size_t to);
  Outcome ApplyEdit(const Key& key);

  std::u32string text_;
  size_t cursor_ = 0;
  SuggestionList suggestions_;
  int selected_ = -1;
  size_t menu_first_ = 0;
  bool hidden_ = false;
};

// Draws a LineState: every redraw is one string written at once.
class LineRenderer {
 public:
  // Prompt, line, menu, cursor back in place. clear_screen: Ctrl-L.
  std::string Redraw(const std::string& prompt, LineState& state, TerminalSize size,
                     bool clear_screen);
  // The line without menu, then the cursor at the start of a fresh line.
  std::string Finish(const std::string& prompt, const LineState& state, TerminalSize size);
  void set_color(bool on) { color_ = on; }
  void set_menu_rows(size_t rows) { menu_rows_ = rows; }
  void Reset() { cursor_row_ = 0; }

 private:
  // Writes prompt and line from the start of the prompt's row; returns the
  // row the end of the line is on (relative to the prompt's row).
  size_t AppendLine(std::string& out, const std::string& prompt, const std::u32string& text,
                    size_t cols) const;

  bool color_ = true;
  size_t menu_rows_ = 8;
  size_t cursor_row_ = 0;  // row of the cursor below the prompt's first row
};

class LineEditor : public LineReader {
 public:
  LineEditor(std::unique_ptr<Terminal> terminal, EditorOptions options);
  ReadResult ReadLine(const std::string& prompt, const Completer& complete) override;

 private:
  enum class Next { kKey, kRedraw, kClosed };
  // Waits for the next complete key in pending_ (or a resize / the end).
  Next NextKey(Key& key);
  std::string ReadPaste();
  void Redraw(const std::string& prompt, LineState& state, bool clear_screen = false);
  ReadResult Finish(const std::string& prompt, const LineState& state, bool eof);

  std::unique_ptr<Terminal> term_;
  EditorOptions options_;
  LineRenderer renderer_;
  std::string pending_;  // bytes read but not yet decoded
};

}  // namespace vorn::console
