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

namespace table_detail {

void AppendPadded(std::string& out, std::string_view text, size_t column_width) {
  out.append(text);
  out.append(column_width - WidthOf(text), ' ');
}

void AppendFormatted(std::string& out, const TableFormatter& f, std::string_view text) {
  if (const auto* color = f.target<ColorFormatter>()) {
    color->AppendTo(out, text);
  } else {
    out.append(f(text));
  }
}

}  // namespace table_detail

std::string Table::Render() const {
  std::string out;
  WriteTo([&out](std::string_view piece) { out.append(piece); });
  return out;
}

void Table::Print() const {
  WriteTo([](std::string_view piece) { Out(piece); });
}

}  // namespace vorn::console
