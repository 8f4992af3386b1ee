// The drawing of a line being edited, its prompt and its menu, as the
// strings the editor writes to the terminal.
#pragma once

#include <cstddef>
#include <string>

#include "console/line_state.h"
#include "console/terminal.h"

namespace vorn::console {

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

}  // namespace vorn::console
