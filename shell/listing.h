// The key listing of list and list-all: option parsing, the Key/Type/Value
// table and the lines around it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "explorer/state.h"

namespace vorn::shell {

struct ListOptions {
  int64_t skip = 0;
  int64_t limit = 100;
};

// Reads --skip <n> and --limit <n> from the argument text of list. Runs of
// two or more white space characters count as one space; a value that is no
// decimal 64-bit integer keeps the value in force; later options win.
ListOptions ParseListOptions(std::string_view args);

// The type and value texts of a row: "Bucket" and "..." for a key that
// names a nested bucket, else the type label and the value text ("<nil>"
// when the codec had none). Views of the entry or of static texts.
std::string_view TypeCell(const explorer::Entry& e);
std::string_view ValueCellText(const explorer::Entry& e);

// The value cell of a listing row: line feeds and tabs escaped as \n and \t,
// then cut to its first 50 bytes. Appended to out.
void AppendValueCell(std::string& out, std::string_view value);

// The table of the rows that skip and limit select (skip below 0 counts as
// 0, limit 0 or below as none), coloured when colour is on. For a terminal
// (terminal_safe), control characters in keys and values are shown as
// escapes (console::TerminalSafe) before the cells are escaped, cut and
// measured.
std::string RenderListingTable(const explorer::EntryList& entries, int64_t skip, int64_t limit,
                               bool terminal_safe = false);

// The same table handed to write in pieces of about a megabyte, in order.
void WriteListingTable(const explorer::EntryList& entries, int64_t skip, int64_t limit,
                       const std::function<void(std::string_view)>& write,
                       bool terminal_safe = false);

// The whole listing on both streams: empty line, table, "...dust" for an
// empty bucket, empty line, footer. Terminal-safe when standard output is a
// terminal; a pipe or a file gets the bytes as stored.
void PrintListing(const explorer::EntryList& entries, int64_t skip, int64_t limit);
// The same for rows already chosen (a range read by seeking): all of them
// are shown, and the footer names the skip and limit that chose them.
void PrintListingRows(const explorer::EntryList& rows, int64_t skip, int64_t limit);

// Text from the file (keys, values, bucket names) on its way to standard
// output or standard error: on a terminal its control characters are shown
// as escapes; a pipe or a file gets the bytes as stored.
std::string ShownOnOut(std::string_view text, bool keep_line_breaks);
std::string ShownOnErr(std::string_view text, bool keep_line_breaks);

}  // namespace vorn::shell
