// Rows made once by a command and laid out in the format in force: a text
// table whose headers are the columns' names, or the machine sink of
// rows.h. The rows are asked for one at a time (a table asks twice, for
// its widths and then for its lines), so a listing of a million pages is
// never held whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/machine.h"
#include "shell/output_format.h"

namespace vorn::shell {

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual size_t size() const = 0;
  // Fills row with the fields of row r, one per column in the columns'
  // order; what they point to stays valid until the next call.
  virtual void Fill(size_t r, machine::Record& row) = 0;
};

// Text: a blank line on standard error, the table on standard output, a
// blank line. Machine formats: head's fields, the rows, tail's fields.
void EmitRows(OutputFormat format, const machine::Record& head,
              const std::vector<std::string_view>& columns, RowSource& rows,
              const machine::Record& tail = {});

// A field as a table cell: numbers in decimal, "-" for null, "yes"/"no",
// bytes from the file shown as ShownOnOut shows them.
std::string CellText(const machine::Field& field);
// The same appended to out.
void AppendCellText(const machine::Field& field, std::string& out);

}  // namespace vorn::shell
