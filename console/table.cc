#include "console/table.h"

#include <cstdint>
#include <cstring>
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
  // Plain ASCII, eight bytes at a time: nearly every key and value.
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
    width += 8;
  }
  while (i < n) {
    if (p[i] < 0x80) {  // the common case: plain ASCII
      ++width;
      ++i;
      continue;
    }
    const size_t len = utf8::SequenceLength(p + i, n - i);
    ++width;  // one code point, or one byte outside a valid sequence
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

Wrap WrapOf(const TableFormatter& f) {
  if (!f) return {true, {}, {}};
  const auto* color = f.target<ColorFormatter>();
  if (color == nullptr) return {};
  return {true, color->Open(), color->Close()};
}

void AppendRow(std::string& out, size_t bytes, const Wrap& wrap, const std::string_view* cells,
               const size_t* pads, size_t cols) {
  // One append lays the row down as spaces; the texts are copied over it.
  const size_t start = out.size();
  out.append(bytes, ' ');
  char* p = out.data() + start;
  auto put = [&p](std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  put(wrap.open);
  put(cells[0]);
  p += pads[0];
  put(wrap.close);
  for (size_t c = 1; c < cols; ++c) {
    put(cells[c]);
    p += pads[c];
  }
  *p = '\n';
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
