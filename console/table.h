// Table printer: columns as wide as their widest text (counted in code
// points, an invalid UTF-8 byte counting as one) plus a padding of 2; every
// cell padded, the last too, so lines end in spaces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::console {

using TableFormatter = std::function<std::string(std::string_view)>;

// Code points in text; each byte outside a valid UTF-8 sequence counts one.
size_t WidthOf(std::string_view text);

namespace table_detail {
inline constexpr size_t kPadding = 2;
inline constexpr size_t kPieceBytes = size_t(1) << 20;
// A cell width kept between the passes in a byte; this or more: measure again.
inline constexpr uint8_t kWideCell = 255;
// text, then spaces up to column_width.
void AppendPadded(std::string& out, std::string_view text, size_t column_width);
// The formatter's result for text; a colour formatter appends in place,
// which keeps a million-row table free of temporaries.
void AppendFormatted(std::string& out, const TableFormatter& f, std::string_view text);
// What a formatter puts around a text, when that is all it does (no
// formatter, or a colour): known is false for any other formatter.
struct Wrap {
  bool known = false;
  std::string open, close;
};
Wrap WrapOf(const TableFormatter& f);
// Appends a row of `bytes` bytes: the first cell inside wrap, every cell
// followed by its pad of spaces, then the line end.
void AppendRow(std::string& out, size_t bytes, const Wrap& wrap, const std::string_view* cells,
               const size_t* pads, size_t cols);
}  // namespace table_detail

// Lays out a table whose rows are produced on demand and hands it to write
// in pieces of about a megabyte, in order, so a large table never has to
// exist whole in memory. row(r, cells) fills cells (one view per column) with
// the texts of row r, which only have to stay valid until the next call; each
// row is asked for twice (once for the widths, once for the output). The
// header formatter gets the whole header line, its line end included; the
// first-column formatter gets the padded first cell of each row.
template <typename Row, typename Write>
void WriteTable(const std::vector<std::string>& headers, size_t rows, Row&& row,
                const TableFormatter& header_fmt, const TableFormatter& first_fmt, Write&& write) {
  using table_detail::AppendFormatted;
  using table_detail::AppendPadded;
  const size_t cols = headers.size();
  std::vector<size_t> widths(cols);
  std::vector<std::string_view> cells(cols);
  for (size_t c = 0; c < cols; ++c) widths[c] = WidthOf(headers[c]);
  // Each cell is measured once: its width is kept, in a byte, for the
  // writing pass (a wider cell is measured again there).
  std::vector<uint8_t> measured(rows * cols);
  for (size_t r = 0; r < rows; ++r) {
    row(r, cells.data());
    for (size_t c = 0; c < cols; ++c) {
      const size_t w = WidthOf(cells[c]);
      measured[r * cols + c] = uint8_t(std::min<size_t>(w, table_detail::kWideCell));
      widths[c] = std::max(widths[c], w);
    }
  }
  auto width = [&](size_t r, size_t c) {
    const uint8_t w = measured[r * cols + c];
    return w == table_detail::kWideCell ? WidthOf(cells[c]) : size_t(w);
  };
  for (size_t& w : widths) w += table_detail::kPadding;

  std::string piece, scratch;
  piece.reserve(std::min(table_detail::kPieceBytes, (rows + 1) * 128) + 4096);
  for (size_t c = 0; c < cols; ++c) AppendPadded(scratch, headers[c], widths[c]);
  scratch += '\n';
  if (header_fmt) {
    AppendFormatted(piece, header_fmt, scratch);  // the reset follows the line end
  } else {
    piece += scratch;
  }
  // A first-column colour is the same codes around every first cell: the
  // row is then laid out in one piece, its padding included.
  const table_detail::Wrap wrap = table_detail::WrapOf(first_fmt);
  std::vector<size_t> pads(cols);
  for (size_t r = 0; r < rows; ++r) {
    row(r, cells.data());
    if (wrap.known && cols > 0) {
      size_t bytes = wrap.open.size() + wrap.close.size() + 1;
      for (size_t c = 0; c < cols; ++c) {
        pads[c] = widths[c] - width(r, c);
        bytes += cells[c].size() + pads[c];
      }
      table_detail::AppendRow(piece, bytes, wrap, cells.data(), pads.data(), cols);
    } else {
      size_t c = 0;
      if (first_fmt && cols > 0) {
        scratch.clear();
        scratch.append(cells[0]).append(widths[0] - width(r, 0), ' ');
        AppendFormatted(piece, first_fmt, scratch);
        c = 1;
      }
      for (; c < cols; ++c) piece.append(cells[c]).append(widths[c] - width(r, c), ' ');
      piece += '\n';
    }
    if (piece.size() >= table_detail::kPieceBytes) {
      write(std::string_view(piece));
      piece.clear();
    }
  }
  if (!piece.empty()) write(std::string_view(piece));
}

class Table {
 public:
  using Formatter = TableFormatter;

  explicit Table(std::vector<std::string> headers);
  void SetHeaderFormatter(Formatter f);       // gets the whole header line, line end included
  void SetFirstColumnFormatter(Formatter f);  // gets the padded first cell
  // Extra values are dropped, missing ones become empty.
  void AddRow(std::vector<std::string> values);
  size_t RowCount() const;
  // The whole table as text.
  std::string Render() const;
  // The table written to standard output, in order.
  void Print() const;

 private:
  template <typename Writer>
  void WriteTo(Writer&& write) const {
    WriteTable(
        headers_, rows_.size(),
        [this](size_t r, std::string_view* cells) {
          for (size_t c = 0; c < headers_.size(); ++c) cells[c] = rows_[r][c];
        },
        header_fmt_, first_fmt_, write);
  }

  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
  Formatter header_fmt_, first_fmt_;
};

}  // namespace vorn::console
