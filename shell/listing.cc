#include "shell/listing.h"

#include <algorithm>
#include <cstring>

#include "shell/text.h"
#include "console/color.h"
#include "console/display_text.h"
#include "console/output.h"
#include "console/table.h"

namespace vorn::shell {

namespace {

// The value cell shows at most this many bytes of the value text.
constexpr size_t kValueCut = explorer::kShownValueBytes;

bool IsOptionSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Replaces each run of two or more white space characters by one space; a
// lone tab or line feed stays as it is.
std::string CollapseSpaceRuns(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    while (j < s.size() && IsOptionSpace(s[j])) ++j;
    if (j - i >= 2) {
      out.push_back(' ');
      i = j;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

}  // namespace

std::string_view TypeCell(const explorer::Entry& e) {
  return e.IsBucket() ? std::string_view("Bucket") : e.TypeString;
}

std::string_view ValueCellText(const explorer::Entry& e) {
  if (e.IsBucket()) return "...";
  return e.ValueString ? *e.ValueString : std::string_view("<nil>");
}

ListOptions ParseListOptions(std::string_view args) {
  const std::string collapsed = CollapseSpaceRuns(args);
  std::vector<std::string_view> words;
  for (size_t start = 0;;) {
    const size_t sp = collapsed.find(' ', start);
    words.push_back(std::string_view(collapsed).substr(start, sp - start));
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  ListOptions opts;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] != "--skip" && words[i] != "--limit") continue;
    // The value word is examined in its turn as well, so "--skip --limit 3"
    // leaves skip alone and sets the limit.
    if (auto n = ParseInt64(words[i + 1])) (words[i] == "--skip" ? opts.skip : opts.limit) = *n;
  }
  return opts;
}

namespace {

// Writes the value cell (escaped, cut) to dst, which has room for 50 bytes;
// returns the number of bytes written. Runs without line feed or tab are
// copied whole, which is nearly every value.
size_t WriteValueCell(char* dst, std::string_view value) {
  size_t n = 0, i = 0;
  while (n < kValueCut && i < value.size()) {
    const size_t limit = std::min(value.size(), i + (kValueCut - n));
    size_t j = i;
    while (j < limit && value[j] != '\n' && value[j] != '\t') ++j;
    std::memcpy(dst + n, value.data() + i, j - i);
    n += j - i;
    i = j;
    if (n == kValueCut || i == value.size()) break;
    // An escape may straddle the cut; the cut then falls between its bytes.
    dst[n++] = '\\';
    if (n < kValueCut) dst[n++] = value[i] == '\n' ? 'n' : 't';
    ++i;
  }
  return n;
}

}  // namespace

void AppendValueCell(std::string& out, std::string_view value) {
  char cell[kValueCut];
  out.append(cell, WriteValueCell(cell, value));
}

void WriteListingTable(const explorer::EntryList& entries, int64_t skip, int64_t limit,
                       const std::function<void(std::string_view)>& write, bool terminal_safe) {
  static const std::vector<std::string> kHeaders = {"Key", "Type", "Value"};
  const size_t first = std::min(entries.size(), size_t(std::max<int64_t>(skip, 0)));
  size_t count = entries.size() - first;
  if (limit > 0 && uint64_t(limit) < count) count = size_t(limit);

  // The value cell is escaped and cut into this buffer; the table consumes
  // a row before asking for the next.
  char value[kValueCut];
  std::string safe_name, safe_value;
  // Rows are asked for in order (twice over): an iterator follows them, and
  // any other step finds its row afresh.
  explorer::EntryList::const_iterator at;
  size_t at_row = size_t(-1);
  auto row = [&](size_t r, std::string_view* cells) {
    if (r == at_row + 1 && r != 0) {
      ++at;
    } else {
      at = entries.at(first + r);
    }
    at_row = r;
    const explorer::Entry e = *at;
    std::string_view name = e.Name, text = ValueCellText(e);
    if (terminal_safe && console::HasControlCharacters(name, false)) {
      safe_name = console::TerminalSafe(name, false);
      name = safe_name;
    }
    if (terminal_safe && console::HasControlCharacters(text, true)) {
      safe_value = console::TerminalSafe(text, true);  // line feeds and tabs: \n and \t below
      text = safe_value;
    }
    cells[0] = name;
    cells[1] = TypeCell(e);
    cells[2] = std::string_view(value, WriteValueCell(value, text));
  };
  console::WriteTable(kHeaders, count, row, console::TableFormatter(console::HeaderColor()),
                      console::TableFormatter(console::FirstColumnColor()), write);
}

std::string RenderListingTable(const explorer::EntryList& entries, int64_t skip, int64_t limit,
                               bool terminal_safe) {
  std::string out;
  WriteListingTable(
      entries, skip, limit, [&out](std::string_view piece) { out.append(piece); }, terminal_safe);
  return out;
}

namespace {

// The listing of entries from row `first` on, with the footer naming skip.
void PrintListingFrom(const explorer::EntryList& entries, int64_t first, int64_t skip,
                      int64_t limit) {
  if (skip < 0) skip = 0;
  console::Err("\n");
  WriteListingTable(
      entries, first, limit, [](std::string_view piece) { console::Out(piece); },
      console::OutIsTerminal());
  if (entries.empty()) console::Err("...dust\n");
  console::Err("\n");
  console::Out("skipped: " + std::to_string(skip) +
               ", limit: " + (limit > 0 ? std::to_string(limit) : std::string("no limit")));
  console::Err("\n");
}

}  // namespace

void PrintListing(const explorer::EntryList& entries, int64_t skip, int64_t limit) {
  PrintListingFrom(entries, std::max<int64_t>(skip, 0), skip, limit);
}

void PrintListingRows(const explorer::EntryList& rows, int64_t skip, int64_t limit) {
  PrintListingFrom(rows, 0, skip, limit);
}

namespace {

std::string Shown(std::string_view text, bool keep_line_breaks, bool terminal) {
  if (!terminal || !console::HasControlCharacters(text, keep_line_breaks)) return std::string(text);
  return console::TerminalSafe(text, keep_line_breaks);
}

}  // namespace

std::string ShownOnOut(std::string_view text, bool keep_line_breaks) {
  return Shown(text, keep_line_breaks, console::OutIsTerminal());
}

std::string ShownOnErr(std::string_view text, bool keep_line_breaks) {
  return Shown(text, keep_line_breaks, console::ErrIsTerminal());
}

}  // namespace vorn::shell
