#include "console/line_renderer.h"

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
constexpr std::string_view kMoreComing = "\u2026";  // an ellipsis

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

}  // namespace vorn::console
