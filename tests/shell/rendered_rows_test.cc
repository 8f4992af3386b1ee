// Rows of a listing are written by a shorter path when they hold only
// plain fields, keeping the names of the row before as JSON bytes. Every
// row must come out as the general writer writes the same record alone,
// whatever came before it: names that change, bytes that are no UTF-8,
// paths with and without such names, nested records between flat ones.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "shell/machine.h"

namespace vorn::shell::machine {
namespace {

// What a renderer of the format writes, captured.
struct Captured {
  std::string text;
  Renderer::Sink Sink() {
    return [this](std::string_view bytes) {
      text.append(bytes);
      return Status::OK();
    };
  }
};

// The record alone, through the general writer (a single answer).
std::string Alone(const Record& row) {
  Captured c;
  Renderer r(OutputFormat::Jsonl, false, c.Sink());
  r.Single(row);
  r.Finish();
  return c.text;
}

TEST(RenderedRowsTest, EachRowAsTheGeneralWriterWritesItAlone) {
  const std::vector<std::string> plain = {"data", "sub"}, odd = {"data", "b\xff"};
  const Record inner = {Int("page", 7), Bytes("key", "k\xfe")};
  const std::vector<Record> list = {inner, {Label("type", "leaf")}};
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Record> rows = {
      {Bytes("key", "a"), Label("type", "int64"), Int("tag", 3), Int("value", -12)},
      {Bytes("key", "b\"\\\n"), Label("type", "string"), Int("tag", 5), Bytes("value", "x\ty")},
      {Bytes("key", "\xff\xfe"), Label("type", "string"), Int("tag", 5), Bytes("value", "ok")},
      {Bytes("key", "c"), Label("old_type", "float64"), Int("old_tag", 4),
       Double("old_value", 0.1)},
      {Bytes("key", "d"), Object("summary", inner), Array("problems", list)},
      {Bytes("key", "e"), Double("a", inf), Double("b", -inf), Double("c", std::nan(""))},
      {Path("path", plain), Bytes("key", "f"), Hex("value", "\x00\xab"), Marker("m")},
      {Path("path", odd), Bytes("key", "g"), Null("tag"), Bool("more", true)},
      {Path("path", plain), Bytes("key", "h"), Uint("sequence", ~uint64_t(0))},
      {Bytes("na\"me", "i"), Bytes("", "")},
      {Bytes("key", "j")},
      {},
      {Bytes("key", "a"), Label("type", "int64"), Int("tag", 3), Int("value", -12)},
  };
  std::string expected;
  Captured lines, document;
  Renderer jsonl(OutputFormat::Jsonl, false, lines.Sink());
  Renderer json(OutputFormat::Json, false, document.Sink());
  jsonl.BeginRows({}, {});
  json.BeginRows({Label("command", "list")}, {});
  for (const Record& row : rows) {
    jsonl.Row(row);
    json.Row(row);
    expected += Alone(row);
  }
  jsonl.EndRows({});
  json.EndRows({Int("keys", 2)});
  jsonl.Finish();
  json.Finish();
  EXPECT_EQ(lines.text, expected);

  // The document holds the same objects, between commas, inside "rows".
  std::string objects;
  for (size_t at = 0; at < expected.size();) {
    const size_t end = expected.find('\n', at);
    if (!objects.empty()) objects += ',';
    objects += expected.substr(at, end - at);
    at = end + 1;
  }
  EXPECT_EQ(document.text, "{\"command\":\"list\",\"rows\":[" + objects + "],\"keys\":2}\n");
}

// CSV quotes a cell holding a comma, quote, CR or LF (quotes doubled);
// TSV escapes tab, LF, CR and backslash. Cells are scanned eight bytes at
// a time, so every byte value is tried at every place of a long cell.
TEST(RenderedRowsTest, CsvAndTsvCellsFindEveryByteToQuoteOrEscape) {
  auto csv = [](const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string q = "\"";
    for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  auto tsv = [](const std::string& text) {
    std::string e;
    for (char c : text) {
      e += c == '\t'   ? "\\t"
           : c == '\n' ? "\\n"
           : c == '\r' ? "\\r"
           : c == '\\' ? "\\\\"
                       : std::string(1, c);
    }
    return e;
  };
  for (int c = 0; c < 256; ++c) {
    for (size_t at = 0; at < 20; ++at) {
      std::string text = "abcdefghijklmnopqrst";
      text[at] = char(c);
      for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Tsv}) {
        Captured out;
        Renderer r(format, false, out.Sink());
        r.BeginRows({}, {"v", "n"});
        r.Row({Bytes("v", text), Double("n", 0.5)});
        r.Finish();
        const std::string expected = format == OutputFormat::Csv
                                         ? "v,n\r\n" + csv(text) + ",0.5\r\n"
                                         : "v\tn\n" + tsv(text) + "\t0.5\n";
        ASSERT_EQ(out.text, expected) << "byte " << c << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace vorn::shell::machine
