#include "cmd/vorn-db-explorer/shell/listing.h"

#include <algorithm>

#include "cmd/vorn-db-explorer/shell/text.h"
#include "console/color.h"
#include "console/output.h"
#include "console/table.h"

namespace vorn::shell {

namespace {

constexpr size_t kValueCut = 50;
constexpr size_t kPadding = 2;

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

bool ShownAsBucket(const explorer::Entry& e) { return e.Type == 0 || e.Type == storage::TypeNil; }

std::string_view TypeCell(const explorer::Entry& e) {
  return ShownAsBucket(e) ? std::string_view("Bucket") : std::string_view(e.TypeString);
}

std::string_view ValueText(const explorer::Entry& e) {
  if (ShownAsBucket(e)) return "...";
  return e.ValueString ? std::string_view(*e.ValueString) : std::string_view("<nil>");
}

void AppendPadded(std::string& out, std::string_view text, size_t width, size_t column) {
  out.append(text);
  out.append(column - width, ' ');
}

}  // namespace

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

void AppendValueCell(std::string& out, std::string_view value) {
  const size_t start = out.size();
  for (char c : value) {
    if (out.size() - start >= kValueCut) break;
    if (c == '\n') {
      out.append("\\n");
    } else if (c == '\t') {
      out.append("\\t");
    } else {
      out.push_back(c);
    }
  }
  // An escape may straddle the cut; the cut falls between its two bytes.
  if (out.size() - start > kValueCut) out.resize(start + kValueCut);
}

std::string RenderListingTable(const std::vector<explorer::Entry>& entries, int64_t skip,
                               int64_t limit) {
  const size_t first = std::min(entries.size(), size_t(std::max<int64_t>(skip, 0)));
  size_t count = entries.size() - first;
  if (limit > 0 && uint64_t(limit) < count) count = size_t(limit);

  // First pass: widths. Key and value widths are kept per row so that the
  // second pass only has to copy and pad.
  std::vector<uint32_t> widths(2 * count);
  size_t keyCol = console::WidthOf("Key"), typeCol = console::WidthOf("Type"),
         valueCol = console::WidthOf("Value");
  std::string cell;
  for (size_t i = 0; i < count; ++i) {
    const explorer::Entry& e = entries[first + i];
    cell.clear();
    AppendValueCell(cell, ValueText(e));
    widths[2 * i] = uint32_t(console::WidthOf(e.Name));
    widths[2 * i + 1] = uint32_t(console::WidthOf(cell));
    keyCol = std::max<size_t>(keyCol, widths[2 * i]);
    typeCol = std::max(typeCol, console::WidthOf(TypeCell(e)));
    valueCol = std::max<size_t>(valueCol, widths[2 * i + 1]);
  }
  keyCol += kPadding, typeCol += kPadding, valueCol += kPadding;

  std::string header;
  AppendPadded(header, "Key", 3, keyCol);
  AppendPadded(header, "Type", 4, typeCol);
  AppendPadded(header, "Value", 5, valueCol);
  header.push_back('\n');

  // The first-column colour wraps each padded key; taking its opening and
  // closing sequences once avoids a formatted string per row.
  const std::string wrapped = console::FirstColumnColor()("\x01");
  const size_t mark = wrapped.find('\x01');
  const std::string_view open = std::string_view(wrapped).substr(0, mark);
  const std::string_view close = std::string_view(wrapped).substr(mark + 1);

  std::string out = console::HeaderColor()(header);
  out.reserve(out.size() + count * (keyCol + typeCol + valueCol + 1 + open.size() + close.size()));
  for (size_t i = 0; i < count; ++i) {
    const explorer::Entry& e = entries[first + i];
    out.append(open);
    AppendPadded(out, e.Name, widths[2 * i], keyCol);
    out.append(close);
    const std::string_view type = TypeCell(e);
    AppendPadded(out, type, console::WidthOf(type), typeCol);
    AppendValueCell(out, ValueText(e));
    out.append(valueCol - widths[2 * i + 1], ' ');
    out.push_back('\n');
  }
  return out;
}

void PrintListing(const std::vector<explorer::Entry>& entries, int64_t skip, int64_t limit) {
  if (skip < 0) skip = 0;
  std::string table = RenderListingTable(entries, skip, limit);
  console::Err("\n");
  console::Out(table);
  if (entries.empty()) console::Err("...dust\n");
  console::Err("\n");
  console::Out("skipped: " + std::to_string(skip) +
               ", limit: " + (limit > 0 ? std::to_string(limit) : std::string("no limit")));
  console::Err("\n");
}

}  // namespace vorn::shell
