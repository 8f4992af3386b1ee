// Layout of the completion menu: rows of two columns (text, description)
// under the edited line, the selected row highlighted, a window of a few
// rows that scrolls over a list of any length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_reader.h"

namespace vorn::console {

// Appends code points for the screen, one cell each: control characters and
// bytes that were not valid UTF-8 show as '?', so that what is drawn never
// moves the cursor in ways the editor does not count.
void AppendForDisplay(std::string& out, std::u32string_view cps);

// The first visible row after scrolling so that `selected` (negative: none)
// is inside the window of `rows` rows; `first` is the previous offset.
size_t ScrollMenu(size_t count, int selected, size_t first, size_t rows);

struct MenuLayout {
  size_t first = 0;   // index of the suggestion in the top row
  size_t rows = 0;    // at most this many rows are shown
  int selected = -1;  // index into the whole list, negative for none
  int width = 80;     // terminal columns; rows stay narrower than this
  bool color = true;  // off: no colours, the selected row in reverse video
};

// The rows to draw for suggestions [first, first + rows), each a complete
// line without line end. Only the visible suggestions are read, so the cost
// does not grow with the length of the list.
std::vector<std::string> LayoutMenu(const SuggestionList& suggestions,
                                    const MenuLayout& layout);

}  // namespace vorn::console
