#include "console/line_state.h"

#include <algorithm>
#include <utility>

#include "console/display_text.h"
#include "console/unicode_text.h"

namespace vorn::console {
namespace {

bool IsSpace(char32_t c) { return c == U' '; }

// One line of pasted text goes into the editor: tabs become spaces, other
// control characters are dropped (line breaks are split off before).
std::u32string SanitizePaste(std::string_view bytes) {
  std::u32string out;
  for (const char32_t c : DecodeUtf8(bytes)) {
    if (c == U'\t') {
      out.push_back(U' ');
    } else if (c >= 0x20 && c != 0x7F) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

size_t LineState::WordStart() const {
  size_t i = cursor_;
  while (i > 0 && !IsSpace(text_[i - 1])) --i;
  return i;
}

size_t LineState::ReplaceStart() const {
  const std::optional<size_t> from = suggestions_.replace_from();
  if (from && *from <= cursor_) return *from;
  return WordStart();
}

size_t LineState::PrevWordBoundary() const {
  size_t i = cursor_;
  while (i > 0 && IsSpace(text_[i - 1])) --i;
  while (i > 0 && !IsSpace(text_[i - 1])) --i;
  return i;
}

size_t LineState::NextWordBoundary() const {
  size_t i = cursor_;
  while (i < text_.size() && IsSpace(text_[i])) ++i;
  while (i < text_.size() && !IsSpace(text_[i])) ++i;
  return i;
}

std::u32string LineState::VisibleText() const {
  if (selected_ < 0) return text_;
  const size_t start = ReplaceStart();
  std::u32string out = text_.substr(0, start);
  out += DecodeUtf8(suggestions_.Text(static_cast<size_t>(selected_)));
  out.append(text_, cursor_, std::u32string::npos);
  return out;
}

size_t LineState::VisibleCursor() const {
  if (selected_ < 0) return cursor_;
  return ReplaceStart() + CodePointCount(suggestions_.Text(static_cast<size_t>(selected_)));
}

void LineState::CommitSelection() {
  if (selected_ < 0) return;
  const size_t new_cursor = VisibleCursor();
  text_ = VisibleText();
  cursor_ = new_cursor;
  selected_ = -1;
  menu_first_ = 0;
}

void LineState::Insert(std::u32string_view cps) {
  text_.insert(cursor_, cps);
  cursor_ += cps.size();
}

void LineState::Erase(size_t from, size_t to) {
  if (from >= to) return;
  text_.erase(from, to - from);
  if (cursor_ > from) cursor_ = cursor_ >= to ? cursor_ - (to - from) : from;
}

void LineState::Kill(size_t from, size_t to) {
  if (from >= to) return;
  const std::u32string text = text_.substr(from, to - from);
  if (!killing_) {
    killed_ = text;
  } else if (from < cursor_) {
    killed_ = text + killed_;  // killing backwards: what came before goes first
  } else {
    killed_ += text;
  }
  killing_ = true;
  Erase(from, to);
}

void LineState::SetText(std::u32string text, size_t cursor) {
  text_ = std::move(text);
  cursor_ = std::min(cursor, text_.size());
  selected_ = -1;
  menu_first_ = 0;
  hidden_ = true;
}

LineState::Outcome LineState::Apply(const Key& key) {
  switch (key.code) {
    case KeyCode::kEnter:
      CommitSelection();
      return Outcome::kAccept;
    case KeyCode::kCtrlC:
      return Outcome::kInterrupt;
    case KeyCode::kCtrlD:
      if (text_.empty() && selected_ < 0) return Outcome::kEmptyEof;
      break;
    case KeyCode::kEscape:
      CommitSelection();
      hidden_ = true;
      return Outcome::kContinue;
    case KeyCode::kCtrlL:
      return Outcome::kClearScreen;
    default:
      break;
  }
  CommitSelection();
  return ApplyEdit(key);
}

LineState::Outcome LineState::ApplyEdit(const Key& key) {
  const bool was_killing = std::exchange(killing_, false);
  const size_t size = text_.size();
  const std::u32string_view text = text_;
  switch (key.code) {
    case KeyCode::kText:
      Insert(DecodeUtf8(key.text));
      break;
    case KeyCode::kBackspace:
      if (cursor_ > 0) Erase(PrevClusterStart(text, cursor_), cursor_);
      break;
    case KeyCode::kDelete:
    case KeyCode::kCtrlD:
      if (cursor_ < size) Erase(cursor_, NextClusterEnd(text, cursor_));
      break;
    case KeyCode::kLeft:
    case KeyCode::kCtrlB:
      if (cursor_ > 0) cursor_ = PrevClusterStart(text, cursor_);
      return Outcome::kContinue;  // moving ends a run of kills
    case KeyCode::kRight:
    case KeyCode::kCtrlF:
      if (cursor_ < size) cursor_ = NextClusterEnd(text, cursor_);
      return Outcome::kContinue;
    case KeyCode::kHome:
    case KeyCode::kCtrlA:
      cursor_ = 0;
      return Outcome::kContinue;
    case KeyCode::kEnd:
    case KeyCode::kCtrlE:
      cursor_ = size;
      return Outcome::kContinue;
    case KeyCode::kAltB:
    case KeyCode::kCtrlLeft:
      cursor_ = PrevWordBoundary();
      return Outcome::kContinue;
    case KeyCode::kAltF:
    case KeyCode::kCtrlRight:
      cursor_ = NextWordBoundary();
      return Outcome::kContinue;
    case KeyCode::kCtrlK:
      killing_ = was_killing;
      Kill(cursor_, size);
      break;
    case KeyCode::kCtrlU:
      killing_ = was_killing;
      Kill(0, cursor_);
      break;
    case KeyCode::kCtrlW:
    case KeyCode::kAltBackspace:
      killing_ = was_killing;
      Kill(PrevWordBoundary(), cursor_);
      break;
    case KeyCode::kAltD:
      killing_ = was_killing;
      Kill(cursor_, NextWordBoundary());
      break;
    case KeyCode::kCtrlY:
      Insert(killed_);
      break;
    default:
      return Outcome::kContinue;
  }
  hidden_ = false;  // an edit brings a hidden menu back
  return Outcome::kContinue;
}

void LineState::Navigate(KeyCode code, size_t page) {
  hidden_ = false;
  const int count = static_cast<int>(suggestions_.size());
  if (count == 0) return;
  const int step = static_cast<int>(std::max<size_t>(page, 1));
  switch (code) {
    case KeyCode::kPageDown:
      selected_ =
          selected_ < 0 ? std::min(step - 1, count - 1) : std::min(selected_ + step, count - 1);
      return;
    case KeyCode::kPageUp:
      selected_ = selected_ < 0 ? std::max(count - step, 0) : std::max(selected_ - step, 0);
      return;
    case KeyCode::kTab:
    case KeyCode::kDown:
    case KeyCode::kCtrlN:
      // From "nothing selected" forward goes to the first; past the end the
      // selection goes back to the typed word.
      selected_ = selected_ + 1 >= count ? -1 : selected_ + 1;
      return;
    default:
      selected_ = selected_ < 0 ? count - 1 : selected_ - 1;
      return;
  }
}

void LineState::InsertPaste(std::string_view bytes) {
  CommitSelection();
  Insert(SanitizePaste(bytes));
  hidden_ = false;
}

void LineState::Complete(const Completer& complete, std::string last_key) {
  if (!complete) {
    suggestions_ = SuggestionList();
  } else {
    // The list may view a million keys; it is moved in, never copied.
    suggestions_ = complete(InputDocument{EncodeUtf8(text_), cursor_, std::move(last_key)});
  }
  // A new text means a new list: its menu is measured afresh. The same
  // text (a menu key asks again) keeps the width it had.
  if (text_ != completed_text_) {
    completed_text_ = text_;
    menu_widths_ = MenuWidths();
  }
  if (selected_ >= static_cast<int>(suggestions_.size())) {
    selected_ = -1;
    menu_first_ = 0;
  }
}

}  // namespace vorn::console
