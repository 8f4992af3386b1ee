#include "console/line_editor.h"

#include <algorithm>
#include <utility>

#include "console/menu.h"

namespace vorn::console {
namespace {

constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kClearBelow = "\x1b[J";
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr int kPasteWaitMs = 1000;

bool IsSpace(char32_t c) { return c == U' '; }

void AppendCsi(std::string& out, size_t n, char final_byte) {
  if (n == 0) return;
  out.append("\x1b[");
  out.append(std::to_string(n));
  out.push_back(final_byte);
}

// Pasted text goes into a one-line editor: line breaks and tabs become
// spaces (a CR LF pair one space), other control characters are dropped.
std::u32string SanitizePaste(std::string_view bytes) {
  std::u32string out;
  const std::u32string cps = DecodeUtf8(bytes);
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') continue;
    if (c == U'\r' || c == U'\n' || c == U'\t') {
      out.push_back(U' ');
    } else if (c >= 0x20 && c != 0x7F) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// ---- LineState -----------------------------------------------------------

bool LineState::IsMenuKey(KeyCode code) {
  return code == KeyCode::kTab || code == KeyCode::kShiftTab || code == KeyCode::kUp ||
         code == KeyCode::kDown;
}

size_t LineState::WordStart() const {
  size_t i = cursor_;
  while (i > 0 && !IsSpace(text_[i - 1])) --i;
  return i;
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
  const size_t start = WordStart();
  std::u32string out = text_.substr(0, start);
  out += DecodeUtf8(suggestions_.Text(static_cast<size_t>(selected_)));
  out.append(text_, cursor_, std::u32string::npos);
  return out;
}

size_t LineState::VisibleCursor() const {
  if (selected_ < 0) return cursor_;
  return WordStart() + CodePointCount(suggestions_.Text(static_cast<size_t>(selected_)));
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
  const size_t size = text_.size();
  switch (key.code) {
    case KeyCode::kText: Insert(DecodeUtf8(key.text)); break;
    case KeyCode::kBackspace: if (cursor_ > 0) Erase(cursor_ - 1, cursor_); break;
    case KeyCode::kDelete:
    case KeyCode::kCtrlD: if (cursor_ < size) Erase(cursor_, cursor_ + 1); break;
    case KeyCode::kLeft:
    case KeyCode::kCtrlB: if (cursor_ > 0) --cursor_; return Outcome::kContinue;
    case KeyCode::kRight:
    case KeyCode::kCtrlF: if (cursor_ < size) ++cursor_; return Outcome::kContinue;
    case KeyCode::kHome:
    case KeyCode::kCtrlA: cursor_ = 0; return Outcome::kContinue;
    case KeyCode::kEnd:
    case KeyCode::kCtrlE: cursor_ = size; return Outcome::kContinue;
    case KeyCode::kAltB:
    case KeyCode::kCtrlLeft: cursor_ = PrevWordBoundary(); return Outcome::kContinue;
    case KeyCode::kAltF:
    case KeyCode::kCtrlRight: cursor_ = NextWordBoundary(); return Outcome::kContinue;
    case KeyCode::kCtrlK: Erase(cursor_, size); break;
    case KeyCode::kCtrlU: Erase(0, cursor_); break;
    case KeyCode::kCtrlW:
    case KeyCode::kAltBackspace: Erase(PrevWordBoundary(), cursor_); break;
    default: return Outcome::kContinue;
  }
  hidden_ = false;  // an edit brings a hidden menu back
  return Outcome::kContinue;
}

void LineState::Navigate(KeyCode code) {
  hidden_ = false;
  const int count = static_cast<int>(suggestions_.size());
  if (count == 0) return;
  const bool forward = code == KeyCode::kTab || code == KeyCode::kDown;
  // From "nothing selected" forward goes to the first, backward to the last;
  // past either end the selection goes back to the typed word.
  if (forward) {
    selected_ = selected_ + 1 >= count ? -1 : selected_ + 1;
  } else {
    selected_ = selected_ < 0 ? count - 1 : selected_ - 1;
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
  if (selected_ >= static_cast<int>(suggestions_.size())) {
    selected_ = -1;
    menu_first_ = 0;
  }
}

// ---- LineRenderer --------------------------------------------------------

size_t LineRenderer::AppendLine(std::string& out, const std::string& prompt,
                                const std::u32string& text, size_t cols) const {
  const std::u32string prompt_cps = DecodeUtf8(prompt);
  if (color_) out.append(kCyan);
  AppendForDisplay(out, prompt_cps);
  if (color_) out.append(kReset);
  AppendForDisplay(out, text);
  const size_t total = prompt_cps.size() + text.size();
  // A line that exactly fills its last row leaves the terminal waiting to
  // wrap; a line break makes the cursor's row definite.
  if (total > 0 && total % cols == 0) out.append("\r\n");
  return total / cols;
}

std::string LineRenderer::Redraw(const std::string& prompt, LineState& state, TerminalSize size,
                                 bool clear_screen) {
  const size_t cols = static_cast<size_t>(std::max(size.cols, 1));
  const size_t screen_rows = static_cast<size_t>(std::max(size.rows, 1));
  std::string out;
  if (clear_screen) {
    out.append(kClearScreen);
  } else {
    out.push_back('\r');
    AppendCsi(out, cursor_row_, 'A');
  }
  const std::u32string text = state.VisibleText();
  const size_t end_row = AppendLine(out, prompt, text, cols);
  out.append(kClearBelow);

  size_t menu_rows = 0;
  if (state.menu_shown()) {
    // The menu never pushes the line off the top of the screen.
    const size_t room = screen_rows > end_row + 1 ? screen_rows - end_row - 1 : 0;
    menu_rows = std::min({menu_rows_, state.suggestions().size(), room});
    const size_t count = state.suggestions().size();
    state.menu_first() = ScrollMenu(count, state.selected(), state.menu_first(), menu_rows);
    MenuLayout layout{state.menu_first(), menu_rows, state.selected(), static_cast<int>(cols),
                      color_};
    // Line breaks (not cursor moves) so that a menu at the bottom of the
    // screen scrolls everything up; the rows below were cleared above.
    for (const std::string& row : LayoutMenu(state.suggestions(), layout)) {
      out.append("\r\n");
      out.append(row);
    }
  }
  const size_t prompt_width = CodePointCount(prompt);
  const size_t pos = prompt_width + state.VisibleCursor();
  const size_t cursor_row = pos / cols;
  AppendCsi(out, end_row + menu_rows - cursor_row, 'A');
  out.push_back('\r');
  AppendCsi(out, pos % cols, 'C');
  cursor_row_ = cursor_row;
  return out;
}

std::string LineRenderer::Finish(const std::string& prompt, const LineState& state,
                                 TerminalSize size) {
  const size_t cols = static_cast<size_t>(std::max(size.cols, 1));
  std::string out = "\r";
  AppendCsi(out, cursor_row_, 'A');
  const std::u32string text = state.VisibleText();
  AppendLine(out, prompt, text, cols);
  out.append(kClearBelow);
  const size_t total = CodePointCount(prompt) + text.size();
  // AppendLine has already moved to a fresh row when the line filled its last.
  if (total == 0 || total % cols != 0) out.append("\r\n");
  cursor_row_ = 0;
  return out;
}

// ---- LineEditor ----------------------------------------------------------

LineEditor::LineEditor(std::unique_ptr<Terminal> terminal, EditorOptions options)
    : term_(std::move(terminal)), options_(options) {
  renderer_.set_color(options_.color);
  renderer_.set_menu_rows(options_.menu_rows);
}

void LineEditor::Redraw(const std::string& prompt, LineState& state, bool clear_screen) {
  term_->Write(renderer_.Redraw(prompt, state, term_->Size(), clear_screen));
}

ReadResult LineEditor::Finish(const std::string& prompt, const LineState& state, bool eof) {
  term_->Write(renderer_.Finish(prompt, state, term_->Size()));
  term_->Restore();
  ReadResult r;
  r.eof = eof;
  if (!eof) r.line = state.Line();
  return r;
}

LineEditor::Next LineEditor::NextKey(Key& key) {
  bool final = false;
  for (;;) {
    if (term_->TakeResize()) return Next::kRedraw;
    if (!pending_.empty()) {
      Decoded d = DecodeKey(pending_, final);
      if (d.consumed > 0) {
        pending_.erase(0, d.consumed);
        key = std::move(d.key);
        return Next::kKey;
      }
    }
    // An incomplete sequence waits only briefly: a lone ESC is Escape.
    const int timeout = pending_.empty() ? -1 : options_.escape_timeout_ms;
    const ReadStatus st = term_->Read(pending_, timeout);
    if (st == ReadStatus::kClosed && pending_.empty()) return Next::kClosed;
    final = st != ReadStatus::kData && !pending_.empty();
  }
}

std::string LineEditor::ReadPaste() {
  for (;;) {
    const size_t end = pending_.find(kPasteEndMarker);
    if (end != std::string::npos) {
      std::string text = pending_.substr(0, end);
      pending_.erase(0, end + kPasteEndMarker.size());
      return text;
    }
    if (term_->Read(pending_, kPasteWaitMs) != ReadStatus::kData) {
      return std::exchange(pending_, std::string());  // the end marker never came
    }
  }
}

ReadResult LineEditor::ReadLine(const std::string& prompt, const Completer& complete) {
  if (!term_->EnterRaw()) return ReadResult{"", true};
  renderer_.Reset();
  LineState state;
  Redraw(prompt, state);
  for (;;) {
    Key key;
    const Next next = NextKey(key);
    if (next == Next::kClosed) return Finish(prompt, state, true);
    if (next == Next::kRedraw) {
      Redraw(prompt, state);
      continue;
    }
    bool clear = false;
    if (key.code == KeyCode::kPasteStart) {
      state.InsertPaste(ReadPaste());
    } else if (key.code == KeyCode::kUnknown || key.code == KeyCode::kPasteEnd) {
      continue;
    } else if (LineState::IsMenuKey(key.code)) {
      // Refresh the list first so that the first Tab on a line has one.
      state.Complete(complete, KeyName(key));
      state.Navigate(key.code);
      if (pending_.empty()) Redraw(prompt, state);
      continue;
    } else {
      switch (state.Apply(key)) {
        case LineState::Outcome::kAccept: return Finish(prompt, state, false);
        case LineState::Outcome::kEmptyEof: return Finish(prompt, state, false);
        case LineState::Outcome::kInterrupt:
          term_->Write(renderer_.Finish(prompt, state, term_->Size()));
          term_->Interrupt();
          return ReadResult{"", true, true};  // only when the backend did not end us
        case LineState::Outcome::kClearScreen: clear = true; break;
        case LineState::Outcome::kContinue: break;
      }
    }
    state.Complete(complete, KeyName(key));
    // Keys already waiting are handled before drawing, so a burst of input
    // (typing ahead, an unbracketed paste) costs one redraw.
    if (pending_.empty() || clear) Redraw(prompt, state, clear);
  }
}

}  // namespace vorn::console
