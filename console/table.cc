#include "console/table.h"

#include <utility>

#include "console/color.h"
#include "console/output.h"
#include "base/utf8.h"

namespace vorn::console {

size_t WidthOf(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t width = 0;
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {  // the common case: plain ASCII
      ++width;
      ++i;
      continue;
    }
    const size_t len = utf8::SequenceLength(p + i, n - i);
    ++width;           // one code point, or one byte outside a valid sequence
    i += len ? len : 1;
  }
  return width;
}

Table::Table(std::vector<std::string> headers) : headers_(std::move(headers)) {}

void Table::SetHeaderFormatter(Formatter f) { header_fmt_ = std::move(f); }
void Table::SetFirstColumnFormatter(Formatter f) { first_fmt_ = std::move(f); }

void Table::AddRow(std::vector<std::string> values) {
  values.resize(headers_.size());  // drops extras, fills missing with ""
  rows_.push_back(std::move(values));
}

size_t Table::RowCount() const { return rows_.size(); }

namespace {

void AppendPadded(std::string& out, const std::string& cell, size_t column_width) {
  out.append(cell);
  out.append(column_width - WidthOf(cell), ' ');
}

// Hands text to the formatter and appends its result. A colour formatter
// appends in place, which keeps a million-row table free of temporaries.
void AppendFormatted(std::string& out, const Table::Formatter& f, std::string_view text) {
  if (const auto* color = f.target<ColorFormatter>()) {
    color->AppendTo(out, text);
  } else {
    out.append(f(text));
  }
}

}  // namespace

std::string Table::Render() const {
  const size_t cols = headers_.size();
  std::vector<size_t> widths(cols);
  for (size_t c = 0; c < cols; ++c) widths[c] = WidthOf(headers_[c]);
  for (const auto& row : rows_) {
    for (size_t c = 0; c < cols; ++c) {
      const size_t w = WidthOf(row[c]);
      if (w > widths[c]) widths[c] = w;
    }
  }
  size_t line_bytes = 1;  // the line end
  for (size_t& w : widths) {
    w += 2;  // padding
    line_bytes += w;
  }

  std::string out;
  // Exact for plain ASCII; colour and multi-byte cells may grow it once.
  out.reserve((rows_.size() + 1) * line_bytes + (first_fmt_ ? rows_.size() * 16 : 0) + 64);

  std::string scratch;
  scratch.reserve(line_bytes);
  for (size_t c = 0; c < cols; ++c) AppendPadded(scratch, headers_[c], widths[c]);
  scratch += '\n';
  if (header_fmt_) {
    AppendFormatted(out, header_fmt_, scratch);  // the reset follows the line end
  } else {
    out.append(scratch);
  }

  for (const auto& row : rows_) {
    size_t c = 0;
    if (first_fmt_ && cols > 0) {
      scratch.clear();
      AppendPadded(scratch, row[0], widths[0]);
      AppendFormatted(out, first_fmt_, scratch);
      c = 1;
    }
    for (; c < cols; ++c) AppendPadded(out, row[c], widths[c]);
    out += '\n';
  }
  return out;
}

void Table::Print() const { Out(Render()); }

}  // namespace vorn::console
