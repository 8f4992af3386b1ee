#include "shell/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/color.h"
#include "console/output.h"
#include "console/table.h"

namespace vorn::shell {
namespace {

using explorer::EntryList;

// One key for a listing; the type label follows from the tag.
struct Row {
  std::string name;
  uint8_t tag;
  bool hasValue;
  std::optional<std::string> text;
};
Row Value(std::string name, std::optional<std::string> text, uint8_t tag = 5) {
  return Row{std::move(name), tag, true, std::move(text)};
}
Row Bucket(std::string name) { return Row{std::move(name), 7, false, "nil"}; }
EntryList List(const std::vector<Row>& rows) {
  EntryList list;
  for (const Row& r : rows) {
    list.Add(r.name, r.tag, r.hasValue,
             r.text ? std::optional<std::string_view>(*r.text) : std::nullopt);
  }
  return list;
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override { console::SetColorEnabledForTest(false); }
  void TearDown() override { console::ResetColorForTest(); }
};

TEST_F(ListingTest, ParseOptions) {
  struct Case {
    std::string args;
    int64_t skip, limit;
  } cases[] = {
      {"", 0, 100},
      {" --skip 2", 2, 100},
      {" --limit 5", 0, 5},
      {" --limit -1", 0, -1},
      {" --skip -5", -5, 100},  // clamped later, by the listing
      {" --skip abc", 0, 100},
      {" --limit", 0, 100},
      {" --skip --limit 3", 0, 3},
      {"    --skip    2   --limit  +7", 2, 7},
      {" --skip\t2", 0, 100},    // a lone tab does not separate
      {" --skip \t 2", 2, 100},  // a run of mixed white space does
      {" --skip=5", 0, 100},
      {" --skip 1 --skip 2", 2, 100},
      {" --skip 9223372036854775807", 9223372036854775807, 100},
      {" --skip 9223372036854775808", 0, 100},  // out of range keeps the default
      {" --limit -9223372036854775808", 0, INT64_MIN},
      {" --skip 1x", 0, 100},
      {" --skip +", 0, 100},
  };
  for (const auto& c : cases) {
    ListOptions o = ParseListOptions(c.args);
    EXPECT_EQ(o.skip, c.skip) << "'" << c.args << "'";
    EXPECT_EQ(o.limit, c.limit) << "'" << c.args << "'";
  }
}

TEST_F(ListingTest, ValueCellEscapesThenCuts) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {std::string(60, 'v'), std::string(50, 'v')},
      {std::string(50, 'v'), std::string(50, 'v')},
      {"one\ntwo\tthree", "one\\ntwo\\tthree"},
      {std::string(49, 'n') + "\nX", std::string(49, 'n') + "\\"},  // cut inside the escape
      {std::string(48, 'n') + "\n\n", std::string(48, 'n') + "\\n"},
      {std::string(49, 'e') + "\xC3\xA9", std::string(49, 'e') + "\xC3"},  // cut inside a character
      {"a\rb\\n", "a\rb\\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "prefix";
    AppendValueCell(out, c.in);
    EXPECT_EQ(out, "prefix" + c.want);
  }
}

TEST_F(ListingTest, StreamsAndLayout) {
  EntryList entries = List({Value("host", "a"), Bucket("sub")});
  console::Capture cap;
  PrintListing(entries, 0, 100);
  EXPECT_EQ(cap.interleaved(),
            "2:\n"
            "1:Key   Type    Value  \nhost  string  a      \nsub   Bucket  ...    \n"
            "2:\n"
            "1:skipped: 0, limit: 100"
            "2:\n");
}

TEST_F(ListingTest, EmptyBucketSaysDustButSkippedRowsDoNot) {
  {
    console::Capture cap;
    PrintListing(EntryList(), 0, 100);
    EXPECT_EQ(cap.interleaved(),
              "2:\n1:Key  Type  Value  \n2:...dust\n2:\n1:skipped: 0, limit: 100"
              "2:\n");
  }
  {
    console::Capture cap;
    PrintListing(List({Value("k", "v")}), 10, 0);
    EXPECT_EQ(cap.out(), "Key  Type  Value  \nskipped: 10, limit: no limit");
    EXPECT_EQ(cap.err(), "\n\n\n");
  }
}

TEST_F(ListingTest, RowsSelectedAndRendered) {
  std::vector<Row> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(Value("k" + std::to_string(i), std::to_string(i), 3));
  const EntryList entries = List(rows);
  auto keys = [&](int64_t skip, int64_t limit) {
    std::string table = RenderListingTable(entries, skip, limit), out;
    for (size_t p = table.find("\nk"); p != std::string::npos; p = table.find("\nk", p + 1)) {
      out += table.substr(p + 2, 1);
    }
    return out;
  };
  EXPECT_EQ(keys(0, 100), "01234");
  EXPECT_EQ(keys(0, 2), "01");
  EXPECT_EQ(keys(3, 0), "34");
  EXPECT_EQ(keys(-5, -1), "01234");
  EXPECT_EQ(keys(4, 9223372036854775807), "4");
  EXPECT_EQ(keys(9223372036854775807, 1), "");

  // A value without text shows <nil>; the key is neither escaped nor cut,
  // and is measured in code points.
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "\xC3\xA9";
  EntryList odd =
      List({Value("z\tero", std::nullopt, 0), Value("none", std::nullopt, 200), Value(wide, "w")});
  std::string table = RenderListingTable(odd, 0, 0);
  EXPECT_NE(table.find("z\tero" + std::string(17, ' ') + "unknown  <nil>  \n"), std::string::npos)
      << table;
  EXPECT_NE(table.find("none" + std::string(18, ' ') + "unknown  <nil>  \n"), std::string::npos)
      << table;
  EXPECT_NE(table.find(wide + "  string   w      \n"), std::string::npos) << table;
}

// Only a key without value is a bucket: an empty value and the tags 0 and 7
// show their label and value text like any other tag.
TEST_F(ListingTest, BucketExactlyWhenNoValue) {
  EntryList entries = List({Bucket("b"), Value("empty", "nil", 7), Value("nil7", std::nullopt, 7),
                            Value("tag0", std::nullopt, 0), Value("tag0alone", "nil", 0)});
  EXPECT_EQ(RenderListingTable(entries, 0, 0),
            "Key        Type     Value  \n"
            "b          Bucket   ...    \n"
            "empty      nil      nil    \n"
            "nil7       nil      <nil>  \n"
            "tag0       unknown  <nil>  \n"
            "tag0alone  unknown  nil    \n");
}

// The listing is rendered without the general table printer for speed; with
// colour on and off it must give the very same text.
TEST_F(ListingTest, SameAsTablePrinter) {
  EntryList entries = List({Value("host", "line\none"), Bucket("sub"),
                            Value("\xC3\xA9t\xC3\xA9", std::string(70, 'x'), 2),
                            Value("bad\xFF", std::nullopt, 1)});
  for (bool color : {false, true}) {
    console::SetColorEnabledForTest(color);
    console::Table t({"Key", "Type", "Value"});
    t.SetHeaderFormatter([](std::string_view s) { return console::HeaderColor()(s); });
    t.SetFirstColumnFormatter([](std::string_view s) { return console::FirstColumnColor()(s); });
    t.AddRow({"host", "string", "line\\none"});
    t.AddRow({"sub", "Bucket", "..."});
    t.AddRow({"\xC3\xA9t\xC3\xA9", "int32", std::string(50, 'x')});
    t.AddRow({"bad\xFF", "bool", "<nil>"});
    EXPECT_EQ(RenderListingTable(entries, 0, 100), t.Render()) << "colour " << color;
  }
  console::SetColorEnabledForTest(true);
  EXPECT_EQ(RenderListingTable(List({Bucket("ab")}), 0, 100),
            "\x1b[32;4mKey  Type    Value  \n\x1b[0m\x1b[33mab   \x1b[0mBucket  ...    \n");
}

// A listing keeps only the start of a long value text; the cell must come
// out as from the whole text, also where the cut falls inside a character
// that a terminal gets escaped.
TEST_F(ListingTest, CellOfKeptTextAsOfWholeText) {
  const std::string a49(49, 'a'), a48(48, 'a');
  const struct Case {
    std::string text;
    bool terminal;
    std::string cell;
  } cases[] = {
      {a49 + "\xC2\x85" + std::string(20, 't'), true, a49 + "\\"},
      {a49 + "\xC2\x85" + std::string(20, 't'), false, a49 + "\xC2"},
      {a48 + "\x1b" + std::string(20, 'x'), true, a48 + "\\x"},
      {a48 + "\x1b" + std::string(20, 'x'), false, a48 + "\x1bx"},
      {a49 + "\n" + std::string(20, 'n'), false, a49 + "\\"},
  };
  for (const Case& c : cases) {
    const std::string table = RenderListingTable(List({Value("k", c.text)}), 0, 0, c.terminal);
    const size_t row = table.find("\nk");
    ASSERT_NE(row, std::string::npos);
    EXPECT_EQ(table.substr(row + 1, 5 + 8 + c.cell.size()), "k    string  " + c.cell)
        << c.terminal << " " << c.text;
  }
}

// A large table goes out in pieces of about a megabyte that join to the
// whole table, none cut inside a row.
TEST_F(ListingTest, LargeTableWrittenInWholeRowPieces) {
  std::vector<Row> rows;
  for (int i = 0; i < 60000; ++i)
    rows.push_back(Value("key-" + std::to_string(100000 + i), std::string(20, 'v')));
  const EntryList entries = List(rows);
  std::vector<std::string> pieces;
  WriteListingTable(entries, 0, -1, [&](std::string_view p) { pieces.emplace_back(p); });
  ASSERT_GT(pieces.size(), 1u);
  std::string joined;
  for (const auto& p : pieces) {
    EXPECT_EQ(p.back(), '\n');
    EXPECT_LT(p.size(), size_t(2) << 20);
    joined += p;
  }
  EXPECT_EQ(joined, RenderListingTable(entries, 0, -1));
  EXPECT_EQ(std::count(joined.begin(), joined.end(), '\n'), 60001);
}

}  // namespace
}  // namespace vorn::shell
