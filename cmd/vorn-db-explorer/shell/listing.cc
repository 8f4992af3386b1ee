#include "cmd/vorn-db-explorer/shell/listing.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "cmd/vorn-db-explorer/shell/text.h"
#include "console/color.h"
#include "console/output.h"
#include "console/table.h"

namespace vorn::shell {

namespace {

constexpr size_t kValueCut = 50;
constexpr size_t kPadding = 2;
constexpr size_t kChunk = size_t(1) << 20;  // bytes of table written at a time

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
  return ShownAsBucket(e) ? std::string_view("Bucket") : e.TypeString;
}

std::string_view ValueText(const explorer::Entry& e) {
  if (ShownAsBucket(e)) return "...";
  return e.ValueString ? *e.ValueString : std::string_view("<nil>");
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

char* Put(char* dst, std::string_view text) {
  std::memcpy(dst, text.data(), text.size());
  return dst + text.size();
}

char* Pad(char* dst, size_t n) {
  std::memset(dst, ' ', n);
  return dst + n;
}

}  // namespace

void AppendValueCell(std::string& out, std::string_view value) {
  char cell[kValueCut];
  out.append(cell, WriteValueCell(cell, value));
}

void WriteListingTable(const explorer::EntryList& entries, int64_t skip, int64_t limit,
                       const std::function<void(std::string_view)>& write) {
  const size_t first = std::min(entries.size(), size_t(std::max<int64_t>(skip, 0)));
  size_t count = entries.size() - first;
  if (limit > 0 && uint64_t(limit) < count) count = size_t(limit);

  // First pass: the column widths. The second pass measures each row again
  // rather than keeping a width per row: for a million rows that would be
  // megabytes more at the peak, for little time.
  size_t keyCol = 3, typeCol = 4, valueCol = 5;  // "Key", "Type", "Value"
  char cell[kValueCut];
  for (size_t i = 0; i < count; ++i) {
    const explorer::Entry e = entries[first + i];
    const std::string_view value(cell, WriteValueCell(cell, ValueText(e)));
    keyCol = std::max(keyCol, console::WidthOf(e.Name));
    typeCol = std::max(typeCol, console::WidthOf(TypeCell(e)));
    valueCol = std::max(valueCol, console::WidthOf(value));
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

  // Rows are filled into one reused piece and written whenever it holds
  // about kChunk bytes, in order: the output of a large bucket never has to
  // exist whole in memory.
  std::string chunk = console::HeaderColor()(header);
  chunk.reserve(kChunk + 4096);
  for (size_t i = 0; i < count; ++i) {
    const explorer::Entry e = entries[first + i];
    const std::string_view type = TypeCell(e);
    const std::string_view value(cell, WriteValueCell(cell, ValueText(e)));
    const size_t kw = console::WidthOf(e.Name), tw = console::WidthOf(type), vw = console::WidthOf(value);
    const size_t rowBytes = open.size() + e.Name.size() + (keyCol - kw) + close.size() + type.size() +
                            (typeCol - tw) + value.size() + (valueCol - vw) + 1;
    const size_t at = chunk.size();
    chunk.resize(at + rowBytes);
    char* dst = chunk.data() + at;
    dst = Put(dst, open);
    dst = Pad(Put(dst, e.Name), keyCol - kw);
    dst = Put(dst, close);
    dst = Pad(Put(dst, type), typeCol - tw);
    dst = Pad(Put(dst, value), valueCol - vw);
    *dst++ = '\n';
    assert(dst == chunk.data() + chunk.size());
    if (chunk.size() >= kChunk) {
      write(chunk);
      chunk.clear();
    }
  }
  if (!chunk.empty()) write(chunk);
}

std::string RenderListingTable(const explorer::EntryList& entries, int64_t skip, int64_t limit) {
  std::string out;
  WriteListingTable(entries, skip, limit, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

void PrintListing(const explorer::EntryList& entries, int64_t skip, int64_t limit) {
  if (skip < 0) skip = 0;
  console::Err("\n");
  WriteListingTable(entries, skip, limit, [](std::string_view piece) { console::Out(piece); });
  if (entries.empty()) console::Err("...dust\n");
  console::Err("\n");
  console::Out("skipped: " + std::to_string(skip) +
               ", limit: " + (limit > 0 ? std::to_string(limit) : std::string("no limit")));
  console::Err("\n");
}

}  // namespace vorn::shell
