// Records in the layout export and salvage write (JSON Lines, the JSON
// document, CSV, TSV), read back as the keys of a new database file: each
// value encoded again from its type, tag and value (or its bytes, for _hex
// fields and raw values).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/status.h"
#include "explorer/new_db.h"
#include "shell/output_format.h"

namespace vorn::shell {

// The format of a records file from its first line: a JSON object holding
// "rows" is the JSON document, another object JSON Lines; else a header
// row, TSV when it holds a tab, else CSV.
Result<OutputFormat> DetectRecordsFormat(const std::string& path);

// Hands each record of the file to emit as a key, in the file's order.
// JSON Lines, CSV and TSV are read a line at a time; the JSON document is
// read whole. An error names the line (the record, for the JSON document)
// and the field; emit's first error ends the read and is yielded.
Status ReadRecords(const std::string& path, OutputFormat format,
                   const std::function<Status(explorer::NewKey&&)>& emit);

}  // namespace vorn::shell
