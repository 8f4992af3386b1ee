#include "console/menu.h"

#include <algorithm>

#include "console/ansi.h"
#include "console/display_text.h"
#include "console/keys.h"

namespace vorn::console {
namespace {

// Cell attributes. With colour off only reverse video marks the selection.
constexpr std::string_view kTextColor = ansi::kWhiteOnCyan;
constexpr std::string_view kDescColor = ansi::kBlackOnWhite;
constexpr std::string_view kSelectedColor = ansi::kWhiteOnBlue;
using ansi::kReset;
using ansi::kReverse;
constexpr std::string_view kEllipsis = "...";
constexpr size_t kMinTextWidth = 4;

// One cell of `width` columns: a space, the text cut to fit (with "..." when
// cut), padding, a space.
void AppendCell(std::string& out, std::string_view text, size_t width) {
  const std::u32string cps = DecodeUtf8(text);
  const size_t inner = width - 2;
  out.push_back(' ');
  size_t used;
  if (ShownWidth(cps) <= inner) {
    used = AppendShownPrefix(out, cps, inner);
  } else if (inner > kEllipsis.size()) {
    used = AppendShownPrefix(out, cps, inner - kEllipsis.size());
    out.append(kEllipsis);
    used += kEllipsis.size();
  } else {
    used = AppendShownPrefix(out, cps, inner);
  }
  out.append(inner - used, ' ');
  out.push_back(' ');
}

struct Columns {
  size_t left = 0;  // first column of the menu
  size_t text = 0;  // cell widths, padding included; desc 0 = no column
  size_t desc = 0;
  bool scrollbar = false;
};

Columns FitColumns(const MenuWidths& w, size_t count, const MenuLayout& layout) {
  Columns c;
  c.scrollbar = count > layout.rows;
  c.text = w.text + 2;
  c.desc = w.desc > 0 ? w.desc + 2 : 0;
  // Leave the last column free: writing there puts some terminals into a
  // pending wrap that would upset the cursor arithmetic.
  const size_t bar = c.scrollbar ? 1 : 0;
  const size_t avail = layout.width > 1 ? static_cast<size_t>(layout.width) - 1 : 0;
  const size_t natural = c.text + c.desc + bar;
  if (natural <= avail) {
    // Under the word, moved left as far as needed to fit.
    c.left = std::min(layout.left, avail - natural);
    return c;
  }
  const size_t keep_text = std::min(c.text, std::max(kMinTextWidth + 2, avail / 2));
  const size_t rest = avail > keep_text + bar ? avail - keep_text - bar : 0;
  c.desc = rest >= 3 ? std::min(c.desc, rest) : 0;
  c.text = std::min(c.text, avail > c.desc + bar ? avail - c.desc - bar : 0);
  return c;
}

// Which rows of the window show the scrollbar's thumb.
bool IsThumb(size_t row, size_t rows, size_t first, size_t count) {
  const size_t thumb = std::max<size_t>(1, rows * rows / count);
  const size_t top = count > rows ? (rows - thumb) * first / (count - rows) : 0;
  return row >= top && row < top + thumb;
}

std::string LayoutRow(std::string_view text, std::string_view description, bool selected,
                      const Columns& c, bool color) {
  std::string row;
  ansi::AppendCsi(row, c.left, 'C');
  if (color) row.append(selected ? kSelectedColor : kTextColor);
  if (!color && selected) row.append(kReverse);
  if (c.text >= 2) AppendCell(row, text, c.text);
  if (c.desc > 0) {
    if (color && !selected) row.append(kDescColor);
    AppendCell(row, description, c.desc);
  }
  if (color || selected) row.append(kReset);
  return row;
}

// Printable ASCII is a column a byte, each its own cluster: nearly every key
// name, measured here without decoding (a menu measures a thousand texts).
size_t TextColumns(std::string_view text) {
  const bool printable =
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  return printable ? text.size() : ShownWidth(DecodeUtf8(text));
}

}  // namespace

size_t ScrollMenu(size_t count, int selected, size_t first, size_t rows) {
  if (rows == 0 || count <= rows) return 0;
  first = std::min(first, count - rows);
  if (selected < 0) return first;
  const auto sel = static_cast<size_t>(selected);
  if (sel < first) return sel;
  if (sel >= first + rows) return sel - rows + 1;
  return first;
}

MenuWidths MeasureMenu(const SuggestionList& s, size_t first, size_t rows, MenuWidths held) {
  auto measure = [&](size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i) {
      held.text = std::max(held.text, TextColumns(s.Text(i)));
      held.desc = std::max(held.desc, TextColumns(s.Description(i)));
    }
  };
  const size_t count = s.size();
  const size_t head = std::min(count, kMenuMeasured);
  measure(0, head);
  measure(std::max(first, head), std::min(count, first + rows));
  return held;
}

std::vector<std::string> LayoutMenu(const SuggestionList& suggestions, const MenuLayout& layout) {
  std::vector<std::string> rows;
  const size_t count = suggestions.size();
  if (layout.first >= count || layout.rows == 0) return rows;
  const size_t end = std::min(count, layout.first + layout.rows);
  MenuWidths widths = layout.widths;
  if (widths.text == 0 && widths.desc == 0) {
    widths = MeasureMenu(suggestions, layout.first, layout.rows, widths);
  }
  const Columns cols = FitColumns(widths, count, layout);
  rows.reserve(end - layout.first);
  for (size_t i = layout.first; i < end; ++i) {
    const bool selected = layout.selected >= 0 && static_cast<size_t>(layout.selected) == i;
    std::string row =
        LayoutRow(suggestions.Text(i), suggestions.Description(i), selected, cols, layout.color);
    if (cols.scrollbar) {
      const bool thumb = IsThumb(i - layout.first, layout.rows, layout.first, count);
      if (layout.color) {
        row.append(thumb ? ansi::kBlueCell : ansi::kWhiteCell);
      } else {
        row.push_back(thumb ? '#' : '|');
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vorn::console
