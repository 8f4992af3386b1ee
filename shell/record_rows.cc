#include "shell/record_rows.h"

#include "console/color.h"
#include "console/output.h"
#include "console/table.h"
#include "shell/listing.h"
#include "shell/text.h"

namespace vorn::shell {

std::string CellText(const machine::Field& f) {
  using K = machine::Field::Kind;
  switch (f.kind) {
    case K::Null:
      return "-";
    case K::Bool:
      return f.b ? "yes" : "no";
    case K::Int:
      return std::to_string(f.i);
    case K::Uint:
      return std::to_string(f.u);
    case K::Double:
      return std::to_string(f.d);
    case K::Bytes:
      return ShownOnOut(f.Text(), false);
    case K::Label:
      return std::string(f.Text());
    case K::Hex: {
      std::string out;
      machine::AppendHex(out, f.Text());
      return out;
    }
    case K::Path:
      return ShownOnOut(PathText(*f.path), false);
    default:
      return "";
  }
}

void EmitRows(OutputFormat format, const machine::Record& head,
              const std::vector<std::string_view>& columns, RowSource& rows,
              const machine::Record& tail) {
  machine::Record row;
  if (format != OutputFormat::Text) {
    machine::Renderer out(format, false);
    out.BeginRows(head, columns);
    for (size_t r = 0; r < rows.size(); ++r) {
      row.clear();
      rows.Fill(r, row);
      out.Row(row);
    }
    out.EndRows(tail);
    out.Finish();
    return;
  }
  const std::vector<std::string> headers(columns.begin(), columns.end());
  std::vector<std::string> texts(columns.size());
  console::Err("\n");
  console::WriteTable(
      headers, rows.size(),
      [&](size_t r, std::string_view* cells) {
        row.clear();
        rows.Fill(r, row);
        for (size_t c = 0; c < columns.size(); ++c) {
          texts[c] = c < row.size() ? CellText(row[c]) : "";
          cells[c] = texts[c];
        }
      },
      [](std::string_view s) { return console::HeaderColor()(s); },
      [](std::string_view s) { return console::FirstColumnColor()(s); },
      [](std::string_view piece) { console::Out(piece); });
  console::Err("\n");
}

}  // namespace vorn::shell
