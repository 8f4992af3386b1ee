// Layout of the completion menu: rows of two columns (text, description)
// under the word being completed, the selected row highlighted, a window of
// a few rows that scrolls over a list of any length. Widths are terminal
// columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_reader.h"

namespace vorn::console {

// The first visible row after scrolling so that `selected` (negative: none)
// is inside the window of `rows` rows; `first` is the previous offset.
size_t ScrollMenu(size_t count, int selected, size_t first, size_t rows);

// The widest text and description, in columns.
struct MenuWidths {
  size_t text = 0;
  size_t desc = 0;
};
// Measures the first kMenuMeasured suggestions and the rows
// [first, first + rows), and keeps the larger of that and `held`: a menu
// keeps its width while it scrolls instead of following the visible rows.
inline constexpr size_t kMenuMeasured = 1000;
MenuWidths MeasureMenu(const SuggestionList& suggestions, size_t first, size_t rows,
                       MenuWidths held);

struct MenuLayout {
  size_t first = 0;   // index of the suggestion in the top row
  size_t rows = 0;    // at most this many rows are shown
  int selected = -1;  // index into the whole list, negative for none
  int width = 80;     // terminal columns; rows stay narrower than this
  bool color = true;  // off: no colours, the selected row in reverse video
  size_t left = 0;    // column of the completed word: the menu starts there
                      // when it fits, further left when it does not
  MenuWidths widths;  // from MeasureMenu; zero: measure the visible rows
};

// The rows to draw for suggestions [first, first + rows), each a complete
// line without line end, starting at column 0 (moved right by a cursor
// movement when the menu starts further in). Only the visible suggestions
// are read, so the cost does not grow with the length of the list.
std::vector<std::string> LayoutMenu(const SuggestionList& suggestions, const MenuLayout& layout);

}  // namespace vorn::console
