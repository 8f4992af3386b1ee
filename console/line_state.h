// One line being edited, apart from any terminal: its text and cursor,
// the kill buffer, and the completion menu's list and selection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/line_reader.h"
#include "console/menu.h"
#include "console/unicode_text.h"

namespace vorn::console {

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

}  // namespace vorn::console
