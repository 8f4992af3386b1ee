#include "console/line_editor.h"

#include <algorithm>
#include <utility>

#include "console/display_text.h"
#include "console/unicode_text.h"

namespace vorn::console {
namespace {

constexpr int kPasteWaitMs = 1000;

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

}  // namespace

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
    history_.Add(r.line);
  }
  return r;
}

void LineEditor::UseHistoryFile(std::unique_ptr<HistoryFile> file) {
  history_.UseFile(std::move(file));
}

LineEditor::Next LineEditor::SearchHistory(LineState& state, Key& key) {
  const std::u32string original = state.text();
  LineHistory::Search search(history_);
  for (;;) {
    LineState shown = search.Shown();
    term_->Write(renderer_.Redraw(search.Prompt(), shown, term_->Size(), false));
    term_->SetExitText("");  // the search line has no menu
    drawn_ = true;
    const Next next = NextKey(key);
    if (next != Next::kKey) {
      if (next == Next::kClosed) return next;
      continue;
    }
    switch (key.code) {
      case KeyCode::kText:
        search.Type(DecodeUtf8(key.text));
        continue;
      case KeyCode::kBackspace:
        search.Backspace();
        continue;
      case KeyCode::kCtrlR:
        search.Again();
        continue;
      case KeyCode::kEscape:
      case KeyCode::kCtrlG:
        state.SetText(original);
        key = Key{KeyCode::kUnknown, {}};
        return Next::kKey;
      default:
        search.TakeInto(state);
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
  history_.StartLine();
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
      history_.Step(state, code == KeyCode::kUp || code == KeyCode::kCtrlP);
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
