#include "console/line_editor.h"

#include <algorithm>
#include <utility>

#include "console/ansi.h"
#include "console/display_text.h"
#include "console/unicode_text.h"

namespace vorn::console {
namespace {

using ansi::AppendCsi;
using ansi::kClearBelow;
using ansi::kClearScreen;
using ansi::kCyan;
using ansi::kReset;
constexpr int kPasteWaitMs = 1000;
constexpr std::string_view kMoreComing = "\u2026";  // an ellipsis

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

// Splits the text up to the first line break (CR, LF or CR LF) off the
// front of rest into line. False when rest holds no line break: then line
// is all of it and rest is left empty.
bool TakePastedLine(std::string& rest, std::string& line) {
  const size_t brk = rest.find_first_of("\r\n");
  if (brk == std::string::npos) {
    line = std::move(rest);
    rest.clear();
    return false;
  }
  line = rest.substr(0, brk);
  const size_t after = rest.compare(brk, 2, "\r\n") == 0 ? brk + 2 : brk + 1;
  rest.erase(0, after);
  return true;
}

// A position on the screen, relative to the start of the prompt's row.
struct Spot {
  size_t row = 0;
  size_t col = 0;
};

// Writes text cluster by cluster, breaking rows itself: a cluster that does
// not fit in what is left of a row starts the next one (as a terminal does
// with a wide character at the last column), so the editor always knows
// where each cluster ends up.
class RowWriter {
 public:
  RowWriter(std::string& out, size_t cols) : out_(out), cols_(cols) {}

  // Writes the clusters of text; marks[i] (code point index) receives the
  // spot where the cluster starting at marks' index is drawn.
  void Write(std::u32string_view text, const std::vector<size_t>& marks, std::vector<Spot>& spots) {
    for (size_t i = 0; i < text.size();) {
      const size_t end = NextClusterEnd(text, i);
      const std::u32string_view cluster = text.substr(i, end - i);
      const size_t w = static_cast<size_t>(ShownClusterWidth(cluster));
      if (at_.col > 0 && at_.col + w > cols_) NewRow();
      for (size_t m = 0; m < marks.size(); ++m) {
        if (marks[m] >= i && marks[m] < end) spots[m] = at_;
      }
      AppendShownCluster(out_, cluster);
      at_.col += w;
      while (at_.col > cols_) {  // a cluster wider than the terminal
        at_.col -= cols_;
        ++at_.row;
      }
      i = end;
    }
    for (size_t m = 0; m < marks.size(); ++m) {
      if (marks[m] >= text.size()) spots[m] = EndSpot();
    }
  }
  // Ends the drawing: a row filled to its last column leaves the terminal
  // waiting to wrap; a line break makes the cursor's row definite.
  void Close() {
    if (at_.col >= cols_) NewRow();
  }
  Spot EndSpot() const { return at_.col >= cols_ ? Spot{at_.row + 1, 0} : at_; }
  Spot at() const { return at_; }

 private:
  void NewRow() {
    out_.append("\r\n");
    ++at_.row;
    at_.col = 0;
  }

  std::string& out_;
  size_t cols_;
  Spot at_;
};

struct LineDrawing {
  Spot end;     // after the last cluster (the next row when it filled its row)
  Spot cursor;  // where the cursor belongs
  Spot word;    // where the text that the menu completes starts
};

LineDrawing DrawLine(std::string& out, const std::string& prompt, const std::u32string& text,
                     size_t cursor, size_t word, size_t cols, bool color) {
  RowWriter w(out, cols);
  std::vector<Spot> none;
  if (color) out.append(kCyan);
  w.Write(DecodeUtf8(prompt), {}, none);
  if (color) out.append(kReset);
  std::vector<Spot> spots(2);
  // The prompt's columns come first, so the marks are found in the text.
  w.Write(text, {cursor, word}, spots);
  if (text.empty()) spots = {w.EndSpot(), w.EndSpot()};
  LineDrawing d{w.EndSpot(), spots[0], spots[1]};
  w.Close();
  return d;
}

}  // namespace

// ---- LineState -----------------------------------------------------------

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

// ---- LineRenderer --------------------------------------------------------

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
  const size_t frame_start = out.size();
  const std::u32string text = state.VisibleText();
  const size_t word = state.selected() >= 0 || state.menu_shown() ? state.ReplaceStart() : 0;
  const LineDrawing line = DrawLine(out, prompt, text, state.VisibleCursor(), word, cols, color_);
  out.append(kClearBelow);

  size_t menu_rows = 0;
  bool marker = false;
  if (state.menu_shown()) {
    // The menu never pushes the line off the top of the screen.
    const size_t room = screen_rows > line.end.row + 1 ? screen_rows - line.end.row - 1 : 0;
    menu_rows = std::min({menu_rows_, state.suggestions().size(), room});
    const size_t count = state.suggestions().size();
    state.menu_first() = ScrollMenu(count, state.selected(), state.menu_first(), menu_rows);
    state.menu_widths() =
        MeasureMenu(state.suggestions(), state.menu_first(), menu_rows, state.menu_widths());
    MenuLayout layout{state.menu_first(),     menu_rows, state.selected(),
                      static_cast<int>(cols), color_,    line.word.col,
                      state.menu_widths()};
    // Line breaks (not cursor moves) so that a menu at the bottom of the
    // screen scrolls everything up; the rows below were cleared above.
    for (const std::string& row : LayoutMenu(state.suggestions(), layout)) {
      out.append("\r\n");
      out.append(row);
    }
    // A list still being gathered: a row under the menu says so.
    marker = state.suggestions().more_coming() && room > menu_rows;
    if (marker) {
      out.append("\r\n");
      AppendCsi(out, std::min(line.word.col, cols - 1), 'C');
      out.append(kMoreComing);
    }
  }
  AppendCsi(out, line.end.row + menu_rows + (marker ? 1 : 0) - line.cursor.row, 'A');
  out.push_back('\r');
  AppendCsi(out, line.cursor.col, 'C');
  cursor_row_ = line.cursor.row;
  last_frame_ = out.substr(frame_start);
  return out;
}

std::string LineRenderer::Finish(const std::string& prompt, const LineState& state,
                                 TerminalSize size) {
  std::string out = FinishText(prompt, state, size);
  cursor_row_ = 0;
  last_frame_.clear();
  return out;
}

std::string LineRenderer::FinishText(const std::string& prompt, const LineState& state,
                                     TerminalSize size) const {
  const size_t cols = static_cast<size_t>(std::max(size.cols, 1));
  std::string out = "\r";
  AppendCsi(out, cursor_row_, 'A');
  const std::u32string text = state.VisibleText();
  const LineDrawing line = DrawLine(out, prompt, text, text.size(), 0, cols, color_);
  out.append(kClearBelow);
  // DrawLine has already moved to a fresh row when the line filled its last.
  if (line.end.col != 0 || line.end.row == 0) out.append("\r\n");
  return out;
}

std::string LineRenderer::EraseForOutput() const {
  std::string out = "\r";
  AppendCsi(out, cursor_row_, 'A');
  out.append(kClearBelow);
  return out;
}

// ---- LineEditor ----------------------------------------------------------

LineEditor::LineEditor(std::unique_ptr<Terminal> terminal, EditorOptions options)
    : term_(std::move(terminal)), options_(options) {
  renderer_.set_color(options_.color);
  renderer_.set_menu_rows(options_.menu_rows);
}

LineEditor::~LineEditor() { SetOutputGuard(nullptr); }

void LineEditor::BeforeOutput() {
  if (drawn_) term_->Write(renderer_.EraseForOutput());
}

void LineEditor::AfterOutput() {
  if (drawn_) term_->Write(renderer_.RestoreAfterOutput());
}

void LineEditor::Redraw(const std::string& prompt, LineState& state, bool clear_screen) {
  const TerminalSize size = term_->Size();
  const std::string frame = renderer_.Redraw(prompt, state, size, clear_screen);
  // A signal that ends the process from now on leaves the line as Finish
  // would: set before the frame goes out, so that no signal falls between.
  term_->SetExitText(state.menu_shown() ? renderer_.FinishText(prompt, state, size) : "");
  term_->Write(frame);
  drawn_ = true;
}

ReadResult LineEditor::Finish(const std::string& prompt, const LineState& state, bool eof) {
  term_->SetExitText("");
  term_->Write(renderer_.Finish(prompt, state, term_->Size()));
  drawn_ = false;
  SetOutputGuard(nullptr);
  term_->Restore();
  ReadResult r;
  r.eof = eof;
  if (!eof) {
    r.line = state.Line();
    AddToHistory(r.line);
  }
  return r;
}

void LineEditor::UseHistoryFile(std::unique_ptr<HistoryFile> file) {
  history_.clear();
  for (const std::string& line : file->lines()) history_.push_back(DecodeUtf8(line));
  history_file_ = std::move(file);
}

void LineEditor::AddToHistory(const std::string& line) {
  if (line.find_first_not_of(' ') == std::string::npos) return;
  std::u32string cps = DecodeUtf8(line);
  if (!history_.empty() && history_.back() == cps) return;
  history_.push_back(std::move(cps));
  if (history_file_ == nullptr) return;
  if (Status st = history_file_->Append(line); !st.ok()) {
    Log(st.message() + "; the history is no longer kept");
    history_file_.reset();
  }
}

void LineEditor::StepHistory(LineState& state, bool back) {
  if (back) {
    if (history_pos_ == 0) return;
    if (history_pos_ == history_.size()) draft_ = state.text();
    state.SetText(history_[--history_pos_]);
  } else {
    if (history_pos_ >= history_.size()) return;
    ++history_pos_;
    state.SetText(history_pos_ == history_.size() ? draft_ : history_[history_pos_]);
  }
}

LineEditor::Next LineEditor::SearchHistory(LineState& state, Key& key) {
  const std::u32string original = state.text();
  std::u32string query;
  size_t match = history_.size();  // index of the line found; size(): none
  size_t at = 0;                   // where the query was found in it
  bool failed = false;
  // Looks for the query in lines before `from`, newest first.
  auto find = [&](size_t from) {
    for (size_t i = from; i-- > 0;) {
      const size_t pos = history_[i].find(query);
      if (pos != std::u32string::npos) {
        match = i;
        at = pos;
        failed = false;
        return;
      }
    }
    failed = true;
  };
  for (;;) {
    LineState shown;
    if (match < history_.size()) shown.SetText(history_[match], at);  // cursor on the find
    const std::string prompt =
        std::string(failed ? "(failed reverse-i-search)'" : "(reverse-i-search)'") +
        EncodeUtf8(query) + "': ";
    term_->Write(renderer_.Redraw(prompt, shown, term_->Size(), false));
    term_->SetExitText("");  // the search line has no menu
    drawn_ = true;
    const Next next = NextKey(key);
    if (next != Next::kKey) {
      if (next == Next::kClosed) return next;
      continue;
    }
    switch (key.code) {
      case KeyCode::kText:
        query += DecodeUtf8(key.text);
        find(match < history_.size() ? match + 1 : history_.size());
        continue;
      case KeyCode::kBackspace:
        if (!query.empty()) query.pop_back();
        find(history_.size());
        continue;
      case KeyCode::kCtrlR:
        if (match < history_.size()) find(match);
        continue;
      case KeyCode::kEscape:
      case KeyCode::kCtrlG:
        state.SetText(original);
        key = Key{KeyCode::kUnknown, {}};
        return Next::kKey;
      default:
        if (match < history_.size()) state.SetText(history_[match]);
        return Next::kKey;
    }
  }
}

LineEditor::Next LineEditor::NextKey(Key& key) {
  bool final = false;
  for (;;) {
    if (term_->TakeResize()) return Next::kRedraw;
    if (discarding_) SkipOverlongSequence();
    if (Waiting()) {
      const std::string_view in = std::string_view(pending_).substr(pending_at_);
      Decoded d = DecodeKey(in, final);
      if (d.consumed > 0) {
        pending_at_ += d.consumed;
        key = std::move(d.key);
        return Next::kKey;
      }
      // A sequence longer than any terminal sends is garbage: it is dropped
      // as it comes in, rather than scanned again at every read.
      if (in.size() > kMaxEscapeSequence && in[0] == '\x1b') {
        pending_at_ += 2;
        discarding_ = true;
        continue;
      }
    }
    // An incomplete sequence waits only briefly: a lone ESC is Escape.
    const int timeout = Waiting() ? options_.escape_timeout_ms : -1;
    const ReadStatus st = ReadMore(timeout);
    if (st == ReadStatus::kClosed && !Waiting()) return Next::kClosed;
    final = st != ReadStatus::kData && Waiting();
  }
}

// The parameter and intermediate bytes of a dropped sequence, and its final
// byte; whatever else comes (Ctrl-C, a new sequence) ends it and is read as
// usual.
void LineEditor::SkipOverlongSequence() {
  while (pending_at_ < pending_.size()) {
    const auto b = static_cast<unsigned char>(pending_[pending_at_]);
    if (b >= 0x20 && b <= 0x3F) {
      ++pending_at_;
      continue;
    }
    if (b >= 0x40 && b <= 0x7E) ++pending_at_;
    discarding_ = false;
    return;
  }
}

ReadStatus LineEditor::ReadMore(int timeout_ms) {
  // What was decoded goes only now, in one move, not a move per key.
  pending_.erase(0, pending_at_);
  pending_at_ = 0;
  return term_->Read(pending_, timeout_ms);
}

bool LineEditor::MoreInputWaiting() {
  if (Waiting()) return true;
  ReadMore(0);
  return Waiting();
}

std::string LineEditor::ReadPaste() {
  size_t searched = pending_at_;  // the marker is not before here
  for (;;) {
    const size_t end = pending_.find(kPasteEndMarker, searched);
    if (end != std::string::npos) {
      std::string text = pending_.substr(pending_at_, end - pending_at_);
      pending_at_ = end + kPasteEndMarker.size();
      return text;
    }
    // A marker may be cut between two reads: its first bytes are searched
    // again with the next.
    searched =
        std::max(pending_at_, pending_.size() - std::min(pending_.size(), kPasteEndMarker.size()));
    if (term_->Read(pending_, kPasteWaitMs) != ReadStatus::kData) {
      std::string text = pending_.substr(pending_at_);  // the end marker never came
      pending_.clear();
      pending_at_ = 0;
      return text;
    }
  }
}

namespace {

bool IsMenuOnlyKey(KeyCode code) { return code == KeyCode::kTab || code == KeyCode::kShiftTab; }
bool IsHistoryOrMenuKey(KeyCode code) {
  return code == KeyCode::kUp || code == KeyCode::kDown || code == KeyCode::kCtrlP ||
         code == KeyCode::kCtrlN;
}
bool IsPageKey(KeyCode code) { return code == KeyCode::kPageUp || code == KeyCode::kPageDown; }

}  // namespace

bool LineEditor::NextPastedLine(LineState& state) {
  // Blank lines of a paste are not run: they would only be errors.
  for (;;) {
    std::string line;
    const bool whole = TakePastedLine(paste_rest_, line);
    paste_pending_ = whole;
    state.InsertPaste(line);
    if (!whole) return false;
    if (state.text().find_first_not_of(U' ') != std::u32string::npos) return true;
    state.SetText({});
  }
}

ReadResult LineEditor::ReadLine(const std::string& prompt, const Completer& complete) {
  if (!term_->EnterRaw()) return ReadResult{"", true};
  renderer_.Reset();
  history_pos_ = history_.size();
  draft_.clear();
  SetOutputGuard(this);
  // Output that ended without a line end stays; the prompt goes below it.
  if (TakeOutputMidLine()) term_->Write("\r\n");
  LineState state;
  // The next line of a paste is shown as typed and entered; a last line
  // without its line break is left to be finished.
  if (paste_pending_ && NextPastedLine(state)) return Finish(prompt, state, false);
  if (!state.text().empty()) state.Complete(complete, "paste");
  Redraw(prompt, state);
  for (;;) {
    // Suggestions still being gathered are asked for again, a step at a
    // time, whenever no key is waiting.
    if (state.suggestions().more_coming() && !MoreInputWaiting()) {
      state.Complete(complete, "");
      Redraw(prompt, state);
      continue;
    }
    Key key;
    Next next = NextKey(key);
    if (next == Next::kKey && key.code == KeyCode::kCtrlR) next = SearchHistory(state, key);
    if (next == Next::kClosed) return Finish(prompt, state, true);
    if (next == Next::kRedraw) {
      Redraw(prompt, state);
      continue;
    }
    bool clear = false;
    const KeyCode code = key.code;
    if (code == KeyCode::kPasteStart) {
      // A paste of several lines runs them one by one: the first ends this
      // line, the rest wait for the next reads.
      paste_rest_ = ReadPaste();
      if (NextPastedLine(state)) return Finish(prompt, state, false);
    } else if (code == KeyCode::kUnknown || code == KeyCode::kPasteEnd) {
      if (!MoreInputWaiting()) Redraw(prompt, state);
      continue;
    } else if (IsMenuOnlyKey(code) || IsPageKey(code) ||
               (IsHistoryOrMenuKey(code) &&
                (state.selected() >= 0 ||
                 ((code == KeyCode::kCtrlN || code == KeyCode::kCtrlP) && state.menu_shown())))) {
      // Tab and Shift-Tab select; once a row is selected (or, for Ctrl-N
      // and Ctrl-P, while a menu is open) the arrows move in the menu.
      // The list is refreshed first so that the first Tab on a line has one.
      if (IsPageKey(code) && !state.menu_shown()) continue;
      state.Complete(complete, KeyName(key));
      state.Navigate(code, renderer_.menu_rows());
      if (!MoreInputWaiting()) Redraw(prompt, state);
      continue;
    } else if (IsHistoryOrMenuKey(code)) {
      StepHistory(state, code == KeyCode::kUp || code == KeyCode::kCtrlP);
    } else {
      switch (state.Apply(key)) {
        case LineState::Outcome::kAccept:
          return Finish(prompt, state, false);
        case LineState::Outcome::kEmptyEof:
          return Finish(prompt, state, false);
        case LineState::Outcome::kInterrupt:
          term_->SetExitText("");
          term_->Write(renderer_.Finish(prompt, state, term_->Size()));
          drawn_ = false;
          SetOutputGuard(nullptr);
          term_->Interrupt();
          return ReadResult{"", true, true};  // only when the backend did not end us
        case LineState::Outcome::kClearScreen:
          clear = true;
          break;
        case LineState::Outcome::kContinue:
          break;
      }
    }
    // Keys already waiting are handled first, so a burst of input (typing
    // ahead, an unbracketed paste) costs one completion and one redraw, not
    // one per key, each as long as the line.
    if (MoreInputWaiting() && !clear) continue;
    state.Complete(complete, KeyName(key));
    Redraw(prompt, state, clear);
  }
}

}  // namespace vorn::console
