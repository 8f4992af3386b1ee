#include "shell/record_rows.h"

#include <charconv>

#include "console/color.h"
#include "console/output.h"
#include "console/table.h"
#include "shell/listing.h"
#include "shell/rows.h"
#include "shell/text.h"

namespace vorn::shell {

void AppendCellText(const machine::Field& f, std::string& out) {
  using K = machine::Field::Kind;
  switch (f.kind) {
    case K::Null:
      out += '-';
      return;
    case K::Bool:
      out += f.b ? "yes" : "no";
      return;
    case K::Int:
    case K::Uint: {
      char digits[24];
      const auto end = f.kind == K::Int ? std::to_chars(digits, digits + sizeof digits, f.i).ptr
                                        : std::to_chars(digits, digits + sizeof digits, f.u).ptr;
      out.append(digits, end);
      return;
    }
    case K::Double:
      out += std::to_string(f.d);
      return;
    case K::Bytes:
      out += ShownOnOut(f.Text(), false);
      return;
    case K::Label:
      out += f.Text();
      return;
    case K::Hex:
      machine::AppendHex(out, f.Text());
      return;
    case K::Path:
      out += ShownOnOut(PathText(*f.path), false);
      return;
    default:
      return;
  }
}

std::string CellText(const machine::Field& f) {
  std::string out;
  AppendCellText(f, out);
  return out;
}

void EmitRows(OutputFormat format, const machine::Record& head,
              const std::vector<std::string_view>& columns, RowSource& rows,
              const machine::Record& tail) {
  machine::Record row;
  if (format != OutputFormat::Text) {
    // Rows made from a read that has ended: nothing to hold back.
    MachineSink out(format, /*hold=*/false);
    out.Begin(head, columns);
    for (size_t r = 0; r < rows.size() && !RowSink::Stopped(); ++r) {
      row.clear();
      rows.Fill(r, row);
      out.Row(row);
    }
    out.End(tail);
    return;
  }
  const std::vector<std::string> headers(columns.begin(), columns.end());
  std::vector<std::string> texts(columns.size());
  // A path cell is made once for a run of rows that share the path (the
  // pages of one bucket).
  std::vector<const std::vector<std::string>*> lastPath(columns.size(), nullptr);
  console::Err("\n");
  console::WriteTable(
      headers, rows.size(),
      [&](size_t r, std::string_view* cells) {
        row.clear();
        rows.Fill(r, row);
        for (size_t c = 0; c < columns.size(); ++c) {
          const bool path = c < row.size() && row[c].kind == machine::Field::Kind::Path;
          if (!path || row[c].path != lastPath[c]) {
            texts[c].clear();
            if (c < row.size()) AppendCellText(row[c], texts[c]);
            lastPath[c] = path ? row[c].path : nullptr;
          }
          cells[c] = texts[c];
        }
      },
      [](std::string_view s) { return console::HeaderColor()(s); },
      [](std::string_view s) { return console::FirstColumnColor()(s); },
      [](std::string_view piece) { console::Out(piece); });
  console::Err("\n");
}

}  // namespace vorn::shell
