// The machine formats through ExecuteLine on small database files: every
// JSON document compared, parsed, with what the fixture's model says and
// validated against the schema in docs/; CSV and TSV read back by Python;
// get byte for byte; --key-hex and key ranges.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "codec/encode.h"
#include "console/output.h"
#include "nlohmann/json.hpp"
#include "shell/complete.h"
#include "shell/root.h"
#include "tests/shell/test_db.h"

namespace vorn::shell {
namespace {

using dbwriter::BucketSpec;
using nlohmann::json;
using testing::Str;

// Values as the controller stores them.
std::string Int32(int32_t v) { return codec::EncodeInt32(v); }
std::string Int64(int64_t v) { return codec::EncodeInt64(v); }
std::string Float(double v) { return codec::EncodeFloat64(v); }
// Seconds since 1970, nanoseconds, the zone offset in minutes (-1: UTC).
std::string Time(int64_t unix, int32_t nanos, int16_t minutes) {
  return codec::EncodeUnixTime(unix, uint32_t(nanos), minutes);
}

// The fixture's model: each key, what is stored, and what a row says of it.
struct Entry {
  std::string key;
  std::string stored;
  json fields;  // type, tag, value and the _hex fields
};

const std::string kBadKey = "k\xff";
const std::string kBadBucket = "n\xc3";
const std::string kBinary = [] {
  std::string s;
  for (int i = 0; i < 256; ++i) s += char(i);
  return s;
}();

std::vector<Entry> Model() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const int64_t t = 1709210096;  // 2024-02-29T12:34:56Z
  return {
      {"bool_f", std::string("\x01\x00", 2), {{"type", "bool"}, {"tag", 1}, {"value", false}}},
      {"bool_t", "\x01\x01", {{"type", "bool"}, {"tag", 1}, {"value", true}}},
      {"dt_bad", "\x06\x01\x02", {{"type", "raw"}, {"tag", 6}, {"value", "0102"}}},
      {"dt_neg",
       Time(t, 0, -480),
       {{"type", "datetime"}, {"tag", 6}, {"value", "2024-02-29T04:34:56-08:00"}}},
      {"dt_off",
       Time(t, 500000000, 330),
       {{"type", "datetime"}, {"tag", 6}, {"value", "2024-02-29T18:04:56.5+05:30"}}},
      {"dt_utc",
       Time(t, 123456789, -1),
       {{"type", "datetime"}, {"tag", 6}, {"value", "2024-02-29T12:34:56.123456789Z"}}},
      {"f_inf", Float(inf), {{"type", "float64"}, {"tag", 4}, {"value", "Infinity"}}},
      {"f_nan", Float(nan), {{"type", "float64"}, {"tag", 4}, {"value", "NaN"}}},
      {"f_ninf", Float(-inf), {{"type", "float64"}, {"tag", 4}, {"value", "-Infinity"}}},
      {"f_pi",
       Float(3.141592653589793),
       {{"type", "float64"}, {"tag", 4}, {"value", 3.141592653589793}}},
      {"i32_min",
       Int32(std::numeric_limits<int32_t>::min()),
       {{"type", "int32"}, {"tag", 2}, {"value", -2147483648LL}}},
      {"i32_short", "\x02\x01", {{"type", "raw"}, {"tag", 2}, {"value", "01"}}},
      {"i64_max",
       Int64(std::numeric_limits<int64_t>::max()),
       {{"type", "int64"}, {"tag", 3}, {"value", std::numeric_limits<int64_t>::max()}}},
      {"i64_min",
       Int64(std::numeric_limits<int64_t>::min()),
       {{"type", "int64"}, {"tag", 3}, {"value", std::numeric_limits<int64_t>::min()}}},
      {"int_empty", "\x02", {{"type", "int32"}, {"tag", 2}, {"value", nullptr}}},
      {kBadKey, Str("x"), {{"key_hex", "6bff"}, {"type", "string"}, {"tag", 5}, {"value", "x"}}},
      {"nil_tag", "\x07", {{"type", "nil"}, {"tag", 7}, {"value", nullptr}}},
      {"no_bytes", "", {{"type", "nil"}, {"tag", nullptr}, {"value", nullptr}}},
      {kBadBucket,
       "",
       {{"key_hex", "6ec3"}, {"type", "bucket"}, {"tag", nullptr}, {"value", json::object()}}},
      {"str",
       Str("h\xc3\xa9llo \"q\"\n\t,"),
       {{"type", "string"}, {"tag", 5}, {"value", "h\xc3\xa9llo \"q\"\n\t,"}}},
      {"str_bad",
       Str("ab\xff\xfe"),
       {{"type", "string"},
        {"tag", 5},
        {"value", "ab\xef\xbf\xbd\xef\xbf\xbd"},
        {"value_hex", "6162fffe"}}},
      {"str_bin", Str(kBinary), {}},  // bytes that are no UTF-8: checked by get
      {"str_empty", "\x05", {{"type", "string"}, {"tag", 5}, {"value", ""}}},
      {"sub", "", {{"type", "bucket"}, {"tag", nullptr}, {"value", json::object()}}},
      {"unknown_tag", "\x09\x01\x02", {{"type", "raw"}, {"tag", 9}, {"value", "0102"}}},
  };
}

// A row's key bytes: from key_hex when the key is no UTF-8.
std::string KeyBytes(const json& row) {
  if (!row.contains("key_hex")) return row["key"];
  const std::string hex = row["key_hex"];
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

BucketSpec Fixture() {
  BucketSpec root;
  for (const Entry& e : Model()) {
    if (e.key == "sub") {
      root.Nest("sub", BucketSpec().Put("inner", Int32(7)).Put("in\x80", Str("v")));
    } else if (e.key == kBadBucket) {
      root.Nest(kBadBucket, BucketSpec().Put("a", Str("1")));
    } else {
      root.Put(e.key, e.stored);
    }
  }
  return root;
}

// The row the model expects for an entry, as list and show give it.
json Row(const Entry& e) {
  json row = {{"key", e.key == kBadKey      ? "k\xef\xbf\xbd"
                      : e.key == kBadBucket ? "n\xef\xbf\xbd"
                                            : e.key}};
  row.update(e.fields);
  return row;
}

struct Output {
  std::string out, err;
};

// Standard error without the structured log lines of values the codec
// rejects (the fixture holds one): anything else is out of place.
std::string OtherThanLogLines(const std::string& err) {
  std::string out;
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end - at + 1);
    // Structured log lines, and the summary salvage logs beside its records.
    if (line.rfind("time=\"", 0) != 0 && line.rfind("salvage: ", 0) != 0) out += line;
    at = end == std::string::npos ? err.size() : end + 1;
  }
  return out;
}

class MachineOutputTest : public ::testing::Test {
 protected:
  explicit MachineOutputTest(const BucketSpec& root = Fixture())
      : db_(root), registry_(NewShellRegistry()) {}

  Output Run(const std::vector<std::string>& lines) {
    console::Capture cap;
    for (const std::string& line : lines) ExecuteLine(db_.state(), registry_, line);
    return {cap.out(), testing::StripLogPrefixes(cap.err())};
  }
  // One command's JSON document (kept for the schema check at the end).
  json Json(const std::string& line) {
    Output o = Run({"format json", line});
    EXPECT_EQ(OtherThanLogLines(o.err), "") << line;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << line << "\n" << o.out;
    docs_.push_back(o.out);
    return json::parse(o.out, nullptr, false);
  }
  std::vector<json> JsonLines(const std::string& line) {
    Output o = Run({"format jsonl", line});
    EXPECT_EQ(OtherThanLogLines(o.err), "") << line;
    lines_.push_back(o.out);
    std::vector<json> rows;
    for (size_t at = 0; at < o.out.size();) {
      const size_t end = o.out.find('\n', at);
      rows.push_back(json::parse(o.out.substr(at, end - at), nullptr, false));
      at = end + 1;
    }
    return rows;
  }

  // Every document collected, validated against the schema by Python.
  void TearDown() override {
#ifdef _WIN32
    return;  // no Python under Wine; the Linux build validates
#else
    if (docs_.empty() && lines_.empty()) return;
    std::vector<std::string> files;
    auto save = [&](const std::string& text, const char* ext) {
      files.push_back(dir_.File("doc" + std::to_string(files.size()) + ext));
      std::ofstream(files.back(), std::ios::binary) << text;
    };
    for (const std::string& d : docs_) save(d, ".json");
    for (const std::string& l : lines_) save(l, ".jsonl");
    std::string cmd = std::string("python3 ") +
                      VORN_SOURCE_DIR "/tests/shell/machine_output_check.py schema " +
                      VORN_SOURCE_DIR "/docs/machine-output.schema.json";
    for (const std::string& f : files) cmd += " " + f;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "schema validation failed";
#endif
  }

  // CSV or TSV read back by Python: each cell's bytes.
  std::vector<std::vector<std::string>> ReadBack(const std::string& format,
                                                 const std::string& text) {
#ifdef _WIN32
    (void)format;
    (void)text;
    return {};
#else
    const std::string file = dir_.File("table." + format);
    std::ofstream(file, std::ios::binary) << text;
    const std::string cmd = std::string("python3 ") + VORN_SOURCE_DIR +
                            "/tests/shell/machine_output_check.py " + format + " " + file;
    std::string printed;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) printed.append(buf, n);
      EXPECT_EQ(pclose(p), 0);
    }
    std::vector<std::vector<std::string>> rows;
    for (const json& row : json::parse(printed, nullptr, false)) {
      rows.emplace_back();
      for (const json& cell : row) {
        const std::string hex = cell.get<std::string>();
        std::string bytes;
        for (size_t i = 0; i < hex.size(); i += 2)
          bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        rows.back().push_back(bytes);
      }
    }
    return rows;
#endif
  }

  tests::TempDir dir_{"vorn-machine"};
  testing::TestDb db_;
  CommandRegistry registry_;
  std::vector<std::string> docs_, lines_;
};

json ExpectedRows() {
  json rows = json::array();
  for (const Entry& e : Model()) {
    if (e.key != "str_bin") rows.push_back(Row(e));
  }
  return rows;
}

// The listing without the one value that is checked by get alone.
json WithoutBinary(json rows) {
  json out = json::array();
  for (json& r : rows) {
    if (r["key"] != "str_bin") out.push_back(r);
  }
  return out;
}

TEST_F(MachineOutputTest, ListingsGiveEveryValueTypedAndWhole) {
  for (const char* cmd : {"ls", "la"}) {
    json doc = Json(cmd);
    ASSERT_FALSE(doc.is_discarded()) << cmd;
    EXPECT_EQ(doc["command"], cmd == std::string("ls") ? "list" : "list-all");
    EXPECT_EQ(doc["path"], json::array());
    ASSERT_EQ(doc["rows"].size(), Model().size());
    // The binary string is whole: 256 bytes, lossy text and exact hex.
    const json& bin = doc["rows"][21];
    EXPECT_EQ(bin["key"], "str_bin");
    std::string hex;
    for (unsigned char c : kBinary)
      hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    EXPECT_EQ(bin["value_hex"], hex);
    EXPECT_EQ(WithoutBinary(doc["rows"]), ExpectedRows());
  }
  // JSON Lines: the same rows, one a line, nothing else.
  std::vector<json> rows = JsonLines("ls --limit 0");
  ASSERT_EQ(rows.size(), Model().size());
  EXPECT_EQ(WithoutBinary(json(rows)), ExpectedRows());
  // Skip and limit as in the text layout.
  rows = JsonLines("ls --skip 1 --limit 2");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["key"], "bool_t");
  EXPECT_EQ(rows[1]["key"], "dt_bad");
}

// RFC 3339 writes a zone offset as hours 00 to 23 and minutes: an offset of
// a day or more (the field holds up to 546 hours either way) is given as
// the same instant in UTC, and the documents still meet the schema.
class DatetimeZones : public MachineOutputTest {
 protected:
  DatetimeZones()
      : MachineOutputTest(BucketSpec()
                              .Put("east_23h59", Time(1709210096, 0, 1439))
                              .Put("east_24h", Time(1709210096, 0, 1440))
                              .Put("east_most", Time(1709210096, 5000000, 32767))
                              .Put("west_24h", Time(1709210096, 0, -1440))
                              .Put("west_most", Time(1709210096, 0, -32768))) {}
};

TEST_F(DatetimeZones, OffsetsOfADayOrMoreGivenInUtc) {
  const std::map<std::string, std::string> want = {
      {"east_23h59", "2024-03-01T12:33:56+23:59"}, {"east_24h", "2024-02-29T12:34:56Z"},
      {"east_most", "2024-02-29T12:34:56.005Z"},   {"west_24h", "2024-02-29T12:34:56Z"},
      {"west_most", "2024-02-29T12:34:56Z"},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(Json("show " + key)["value"], value) << key;
  const std::vector<json> rows = JsonLines("ls");
  ASSERT_EQ(rows.size(), want.size());
  for (const json& row : rows) EXPECT_EQ(row["value"], want.at(row["key"])) << row.dump();
}

// A cut listing says so: the keys passed over, the limit in force, and
// whether keys follow the last row.
TEST_F(MachineOutputTest, CutListingsSayWhereTheyWereCut) {
  const int64_t n = static_cast<int64_t>(Model().size());
  struct Case {
    std::string line;
    size_t rows;
    int64_t skipped;
    json limit;
    bool more;
  } cases[] = {
      {"ls", size_t(n), 0, 100, false},
      {"ls --limit 2", 2, 0, 2, true},
      {"ls --limit " + std::to_string(n), size_t(n), 0, n, false},
      {"ls --skip 1 --limit 1", 1, 1, 1, true},
      {"ls --skip " + std::to_string(n - 1) + " --limit 1", 1, n - 1, 1, false},
      {"ls --skip 1000", 0, n, 100, false},  // the keys there were to pass over
      {"ls --limit 0", size_t(n), 0, nullptr, false},
      {"la", size_t(n), 0, nullptr, false},
      {"ls --prefix f_ --limit 3", 3, 0, 3, true},
      {"ls --prefix f_ --limit 4", 4, 0, 4, false},
  };
  for (const Case& c : cases) {
    const json doc = Json(c.line);
    ASSERT_FALSE(doc.is_discarded()) << c.line;
    EXPECT_EQ(doc["rows"].size(), c.rows) << c.line;
    EXPECT_EQ(doc["skipped"], c.skipped) << c.line;
    EXPECT_EQ(doc["limit"], c.limit) << c.line;
    EXPECT_EQ(doc["more"], c.more) << c.line;
  }
}

TEST_F(MachineOutputTest, SingleAnswersAndReports) {
  EXPECT_EQ(Json("count"),
            json({{"command", "count"}, {"path", json::array()}, {"count", Model().size()}}));
  for (const Entry& e : Model()) {
    if (e.key == "str_bin" || e.key == kBadKey || e.key == kBadBucket) continue;
    json want = Row(e);
    want["command"] = "show";
    want["path"] = json::array();
    EXPECT_EQ(Json("show " + e.key), want) << e.key;
  }
  // A name that is no UTF-8, in a path and as a key given by its bytes.
  EXPECT_EQ(Run({"cd --key-hex 6ec3"}).err, "");
  EXPECT_EQ(Json("pwd"),
            json({{"command", "pwd"}, {"path", {"n\xef\xbf\xbd"}}, {"path_hex", {"6ec3"}}}));
  EXPECT_EQ(Json("count")["count"], 1);
  Run({"root"});
  json bad = Json("show --key-hex=6bff");
  EXPECT_EQ(bad["key"], "k\xef\xbf\xbd");
  EXPECT_EQ(bad["key_hex"], "6bff");
  // A missing key is an error naming it; nothing reaches standard output.
  Output missing = Run({"format json", "show nope"});
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("Error: key not found: nope"), std::string::npos) << missing.err;

  json stats = Json("stats-bucket");
  EXPECT_EQ(stats["stats"]["KeyN"], Model().size() + 3);  // and the nested buckets' keys
  json db = Json("stats-db");
  EXPECT_TRUE(db["stats"]["TxN"].is_number_integer());
  json check = Json("check");
  EXPECT_EQ(check["ok"], true);
  EXPECT_EQ(check["problems"], json::array());
  EXPECT_EQ(check["problem_count"], 0);
  EXPECT_GE(check["summary"]["keys"].get<int>(), int(Model().size()));
  EXPECT_EQ(check["meta"].size(), 2u);
  JsonLines("check");
  JsonLines("pwd");
}

TEST_F(MachineOutputTest, FindAndTree) {
  // Hits in walk order: a nested bucket's keys where the bucket's key is.
  json found = Json("find --keys in");
  EXPECT_EQ(found["found"], 8);
  EXPECT_EQ(found["buckets_searched"], 3);
  std::vector<std::string> keys;
  for (const json& r : found["rows"]) keys.push_back(r["key"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"f_inf", "f_ninf", "i32_min", "i64_min", "int_empty",
                                            "str_bin", "inner", "in\xef\xbf\xbd"}));
  EXPECT_EQ(
      found["rows"][6],
      json({{"path", {"sub"}}, {"key", "inner"}, {"type", "int32"}, {"tag", 2}, {"value", 7}}));
  EXPECT_EQ(found["rows"][7]["key_hex"], "696e80");

  json tree = Json("tree 0");
  ASSERT_EQ(tree["rows"].size(), 3u);
  EXPECT_EQ(tree["rows"][0], json({{"kind", "bucket"},
                                   {"path", json::array()},
                                   {"level", 0},
                                   {"keys", Model().size()},
                                   {"buckets", 2},
                                   {"more", nullptr}}));
  EXPECT_EQ(tree["rows"][1]["path_hex"], json({"6ec3"}));
  EXPECT_EQ(tree["rows"][2]["path"], json({"sub"}));
  EXPECT_EQ(tree["rows"][2]["keys"], 2);
  EXPECT_EQ(JsonLines("find f_").size(), 4u);
  EXPECT_EQ(JsonLines("tree").size(), 3u);
}

// space: the figures of the text report, named; the buckets whole, each
// with its path (the one whose name is no UTF-8 with its bytes in hex).
TEST_F(MachineOutputTest, SpaceReport) {
  json space = Json("space --all");
  EXPECT_EQ(space["command"], "space");
  const json& pages = space["pages"];
  uint64_t sum = 0;
  for (const char* use : {"meta", "freelist", "branch", "leaf", "overflow", "free", "unreachable"})
    sum += pages[use].get<uint64_t>();
  EXPECT_EQ(sum, space["file"]["high_water"].get<uint64_t>());
  EXPECT_EQ(space["file"]["bytes"].get<uint64_t>(),
            (space["file"]["high_water"].get<uint64_t>() +
             space["file"]["past_high_water"].get<uint64_t>()) *
                space["file"]["page_size"].get<uint64_t>());
  // The root, sub and the bucket named by bytes: the root's page first,
  // then the two inline buckets by their values' bytes.
  EXPECT_GT(space["compacted"]["bytes"].get<uint64_t>(), 0u);
  EXPECT_GT(space["compacted"]["gain"].get<double>(), 0.0);
  ASSERT_EQ(space["buckets"].size(), 3u);
  EXPECT_EQ(space["buckets_below"], 3);
  EXPECT_EQ(space["buckets"][0]["path"], json::array());
  EXPECT_EQ(space["buckets"][0]["total_buckets"], 3);
  EXPECT_EQ(space["buckets"][0]["total_keys"], Model().size() + 3);
  bool sawHex = false;
  for (const json& b : space["buckets"]) {
    if (b["path"] == json::array()) continue;
    EXPECT_TRUE(b["inline"].get<bool>());
    sawHex = sawHex || (b.contains("path_hex") && b["path_hex"] == json({"6ec3"}));
  }
  EXPECT_TRUE(sawHex);
  EXPECT_EQ(Json("space --limit 1")["buckets"].size(), 1u);
  Run({"cd sub"});
  json below = Json("space");
  EXPECT_EQ(below["path"], json({"sub"}));
  EXPECT_EQ(below["buckets_below"], 1);
  EXPECT_EQ(below["pages"], pages);
  Run({"root"});
  EXPECT_EQ(JsonLines("space").size(), 1u);
#ifndef _WIN32
  // CSV: a name,value table, each bucket's figures under buckets.N.
  const auto rows = ReadBack("csv", Run({"format csv", "space"}).out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"name", "value"}));
  bool sawKeys = false;
  for (const auto& row : rows) sawKeys = sawKeys || row[0] == "buckets.0.keys";
  EXPECT_TRUE(sawKeys);
#endif
}

TEST_F(MachineOutputTest, CsvAndTsvReadBackExactly) {
  for (const std::string format : {"csv", "tsv"}) {
    Output o = Run({"format " + format, "la"});
    EXPECT_EQ(OtherThanLogLines(o.err), "");
    if (format == "csv") {
      EXPECT_EQ(o.out.substr(0, 20), "key,type,tag,value\r\n");
    }
#ifdef _WIN32
    continue;
#endif
    const auto rows = ReadBack(format, o.out);
    ASSERT_EQ(rows.size(), Model().size() + 1) << format;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"key", "type", "tag", "value"}));
    // Every key and string value byte for byte, commas, quotes, line ends
    // and invalid UTF-8 included.
    const std::vector<Entry> model = Model();
    for (size_t i = 0; i < model.size(); ++i) {
      EXPECT_EQ(rows[i + 1][0], model[i].key) << format << " " << i;
    }
    EXPECT_EQ(rows[20],
              (std::vector<std::string>{"str", "string", "5", "h\xc3\xa9llo \"q\"\n\t,"}));
    EXPECT_EQ(rows[21][3], "ab\xff\xfe");
    EXPECT_EQ(rows[22][3], kBinary);
    EXPECT_EQ(rows[7], (std::vector<std::string>{"f_inf", "float64", "4", "Infinity"}));
    EXPECT_EQ(rows[19], (std::vector<std::string>{kBadBucket, "bucket", "", ""}));
    // A report is a name,value table.
    const auto count = ReadBack(format, Run({"count"}).out);
    EXPECT_EQ(count, (std::vector<std::vector<std::string>>{
                         {"name", "value"}, {"command", "count"}, {"path", ""}, {"count", "25"}}));
  }
}

// export: every key below here, values whole; JSON nests a bucket's
// entries in its own entry, JSON Lines and CSV give each key its path.
TEST_F(MachineOutputTest, ExportNestsInJsonAndFlattensElsewhere) {
  json doc = Json("export");
  EXPECT_EQ(doc["command"], "export");
  EXPECT_EQ(doc["keys"], Model().size() + 3);
  EXPECT_EQ(doc["buckets"], 3);
  json top = json::array();
  json nested;
  for (json r : doc["rows"]) {
    if (r["key"] == "sub") nested = r["rows"];
    if (r.contains("rows")) r.erase("rows");
    // A bucket's entry carries its sequence, which a listing does not.
    if (r["type"] == "bucket") {
      EXPECT_EQ(r["sequence"], 0) << r;
      r.erase("sequence");
    }
    top.push_back(r);
  }
  EXPECT_EQ(WithoutBinary(top), ExpectedRows());
  EXPECT_EQ(nested, json::parse(R"([{"key":"inner","type":"int32","tag":2,"value":7},
                                     {"key":"in\ufffd","key_hex":"696e80","type":"string","tag":5,"value":"v"}])"));

  const std::vector<json> lines = JsonLines("export --format jsonl");
  ASSERT_EQ(lines.size(), Model().size() + 3);
  std::vector<std::string> sub;
  for (const json& l : lines) {
    if (l["path"] == json({"sub"})) sub.push_back(KeyBytes(l));
  }
  EXPECT_EQ(sub, (std::vector<std::string>{"inner", "in\x80"}));

  // To a file: the same bytes, owner-only; an existing file and the
  // database itself are refused.
  const std::string file = dir_.File("export.jsonl");
  Output o = Run({"format text", "export " + file + " --format jsonl"});
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("export: 28 keys in 3 buckets written to " + file), std::string::npos)
      << o.err;
  // The progress line is for a terminal only: nothing of it on a pipe.
  EXPECT_EQ(o.err.find("keys/s"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find('\r'), std::string::npos) << o.err;
  {
    // Closed before --force replaces it: Windows renames no open file.
    std::ifstream in(file, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, lines_.back());
  }
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  EXPECT_NE(Run({"export " + file}).err.find("Error: " + file + " exists (--force replaces it)"),
            std::string::npos);
  EXPECT_EQ(Run({"export --force " + file + " --format csv"}).err.find("Error"), std::string::npos);
  const std::string db = db_.state().Store().path();
  EXPECT_NE(Run({"export --force " + db}).err.find("Error: " + db + " is the open database"),
            std::string::npos);
  EXPECT_NE(Run({"export --format text"}).err.find("Error: usage: export"), std::string::npos);

#ifndef _WIN32
  const auto table = ReadBack("csv", Run({"format csv", "export"}).out);
  ASSERT_EQ(table.size(), Model().size() + 4);
  EXPECT_EQ(table[0],
            (std::vector<std::string>{"path", "key", "type", "tag", "value", "sequence"}));
  EXPECT_EQ(table[1], (std::vector<std::string>{"", "bool_f", "bool", "1", "false", ""}));
#endif
}

// salvage of a sound file: export's records (flat, each with its path)
// with where each came from, the summary after them; valid by the schema
// in JSON and JSON Lines, and the same columns in CSV.
TEST_F(MachineOutputTest, SalvageGivesExportsRecordsWithTheirSources) {
  json doc = Json("salvage");
  EXPECT_EQ(doc["command"], "salvage");
  EXPECT_EQ(doc["rows"].size(), Model().size() + 3);
  EXPECT_EQ(doc["keys"], Model().size() + 3);
  EXPECT_EQ(doc["newest"], Model().size() + 3);
  EXPECT_EQ(doc["unreadable"], json::array());
  EXPECT_EQ(doc["data_may_be_lost"], false);
  for (const json& r : doc["rows"]) {
    EXPECT_EQ(r["source"], "newest") << r;
    EXPECT_TRUE(r["page"].is_number_unsigned()) << r;
    EXPECT_EQ(r["sequence"].is_null(), r["type"] != "bucket") << r;
  }
  std::vector<json> lines = JsonLines("salvage --format jsonl");
  ASSERT_EQ(lines.size(), Model().size() + 3);
  std::vector<json> exported = JsonLines("export --format jsonl");
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const char* field : {"source", "page", "txid"}) lines[i].erase(field);
    if (lines[i]["sequence"].is_null()) lines[i].erase("sequence");
    EXPECT_EQ(lines[i], exported[i]);
  }
#ifndef _WIN32
  const auto table = ReadBack("csv", Run({"format csv", "salvage"}).out);
  ASSERT_EQ(table.size(), Model().size() + 4);
  EXPECT_EQ(table[0], (std::vector<std::string>{"path", "key", "type", "tag", "value", "sequence",
                                                "source", "page", "txid"}));
#endif
  // salvage --db and load answer with one record each.
  const std::string saved = dir_.File("saved.db");
  json written = Json("salvage --db " + saved);
  EXPECT_EQ(written["db"], saved);
  // Every record but the two nested buckets' own (the root is none).
  EXPECT_EQ(written["written_keys"], Model().size() + 1);
  EXPECT_EQ(written["written_buckets"], 2);
  const std::string records = dir_.File("records.jsonl");
  EXPECT_EQ(Run({"export " + records + " --format jsonl"}).out, "");
  json loaded = Json("load " + records + " " + dir_.File("loaded.db"));
  EXPECT_EQ(loaded["format"], "jsonl");
  EXPECT_EQ(loaded["keys"], Model().size() + 1);
  EXPECT_EQ(loaded["sorted"], false);
}

TEST_F(MachineOutputTest, GetWritesThePayloadAlone) {
  for (const char* format : {"text", "json"}) {
    Output o = Run({std::string("format ") + format, "get str_bin"});
    EXPECT_EQ(o.out, kBinary) << format;
    EXPECT_EQ(o.err, "");
  }
  EXPECT_EQ(Run({"get --hex i32_short"}).out, "01\n");
  EXPECT_EQ(Run({"get --key-hex 6bff"}).out, "x");
  EXPECT_EQ(Run({"get str_empty", "get no_bytes", "get nil_tag"}).out, "");
  struct Case {
    std::string line, error;
  } errors[] = {
      {"get nope", "Error: key not found: nope\n"},
      {"get sub", "Error: key names a bucket, not a value: sub\n"},
      {"get --key-hex 6e6f7065ff", "Error: key not found: nope\xef\xbf\xbd (hex 6e6f7065ff)\n"},
      {"get", "Error: usage: get [--hex | --text] KEY | get [--hex | --text] --key-hex HEX\n"},
  };
  for (const Case& c : errors) {
    Output o = Run({c.line});
    EXPECT_EQ(o.out, "") << c.line;
    EXPECT_EQ(o.err, c.error) << c.line;
  }
}

TEST_F(MachineOutputTest, FormatCommandNamesSetsAndRefuses) {
  EXPECT_EQ(Run({"format"}).out, "text\n");
  Output set = Run({"format jsonl", "format"});
  EXPECT_EQ(set.out, "jsonl\n");
  EXPECT_EQ(set.err, "");
  Output bad = Run({"format xml", "format"});
  EXPECT_EQ(bad.out, "jsonl\n");
  EXPECT_EQ(bad.err, "Error: unknown format: xml (text, json, jsonl, csv or tsv)\n");
  // Back to text: the listing as a person reads it again.
  EXPECT_EQ(Run({"format text", "count"}).out, "Count: 25\n");

  StateCompleter completer(&db_.state(), &registry_);
  console::InputDocument line;
  line.Text = "format j";
  line.CursorPosition = line.Text.size();
  console::SuggestionList offered = completer.Complete(line);
  std::vector<std::string> names;
  for (size_t i = 0; i < offered.size(); ++i) names.emplace_back(offered.Text(i));
  EXPECT_EQ(names, (std::vector<std::string>{"json", "jsonl"}));
}

TEST_F(MachineOutputTest, RangesSeekAndStop) {
  struct Case {
    std::string args;
    std::vector<std::string> keys;
  } cases[] = {
      {"--prefix dt_", {"dt_bad", "dt_neg", "dt_off", "dt_utc"}},
      {"--prefix --key-hex 6474", {"dt_bad", "dt_neg", "dt_off", "dt_utc"}},
      {"--from i64 --to int_empty", {"i64_max", "i64_min", "int_empty"}},
      {"--from --key-hex=6b --to nil_tag", {kBadKey, "nil_tag"}},
      {"--from --key-hex=6ec3",
       {kBadBucket, "str", "str_bad", "str_bin", "str_empty", "sub", "unknown_tag"}},
      {"--from u", {"unknown_tag"}},
      {"--from zz", {}},
      {"--prefix f_ --skip 1 --limit 2", {"f_nan", "f_ninf"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    const json doc = Json("ls " + c.args);
    for (const json& row : doc["rows"]) got.push_back(KeyBytes(row));
    EXPECT_EQ(got, c.keys) << c.args;
  }
  // The text layout reads the same rows.
  Output text = Run({"format text", "ls --prefix dt_n"});
  EXPECT_EQ(text.out,
            "Key     Type       Value                      \n"
            "dt_neg  date.Time  2024-02-29T04:34:56-08:00  \n"
            "skipped: 0, limit: 100");
  EXPECT_EQ(Run({"ls --from"}).err, "Error: --from needs a key\n");
  EXPECT_EQ(Run({"ls --to --key-hex 6"}).err, "Error: --to: invalid hex: 6\n");
}

TEST(MachineOutputLive, GetOfALargeValueOnALiveStore) {
  std::string big(300 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  testing::TestDb db(BucketSpec().Put("big", Str(big)), explorer::OpenMode::Live);
  CommandRegistry registry = NewShellRegistry();
  console::Capture cap;
  ExecuteLine(db.state(), registry, "get big");
  ExecuteLine(db.state(), registry, "format json");
  ExecuteLine(db.state(), registry, "show big");
  EXPECT_EQ(cap.out().substr(0, big.size()), big);
  const json shown = json::parse(cap.out().substr(big.size()), nullptr, false);
  ASSERT_FALSE(shown.is_discarded());
  EXPECT_EQ(shown["value_hex"].get<std::string>().size(), 2 * big.size());
  EXPECT_EQ(cap.err(), "");
}

// Errors the handlers decide on are known by identity: a missing key and a
// key that names a bucket come back as their kinds, named in the error.
// (The text show of a missing key writes its empty value.)
TEST(MachineOutputErrors, GetAndShowTellMissingKeysAndBucketsByKind) {
  testing::TestDb db(BucketSpec().Put("k", Str("v")).Nest("b", BucketSpec()));
  CommandRegistry registry = NewShellRegistry();
  struct Case {
    const char* format;
    const char* line;
    Status::Kind kind;
  } cases[] = {
      {"text", "get nope", Status::Kind::kNotFound},
      {"text", "get b", Status::Kind::kInvalidArgument},
      {"json", "get nope", Status::Kind::kNotFound},
      {"json", "show nope", Status::Kind::kNotFound},
      {"csv", "show --key-hex 6e6f7065", Status::Kind::kNotFound},
      {"json", "get k", Status::Kind::kOk},
  };
  for (const Case& c : cases) {
    console::Capture cap;
    (void)ExecuteLine(db.state(), registry, std::string("format ") + c.format);
    const Outcome o = ExecuteLine(db.state(), registry, c.line);
    EXPECT_EQ(o.error().kind(), c.kind) << c.format << ": " << c.line;
    if (!o.ok()) {
      EXPECT_NE(cap.err().find("key"), std::string::npos) << cap.err();
    }
  }
}

// A check problem carries the page it is about as a field: the machine
// record gives it as a number, the text names it in its words.
TEST(MachineOutputErrors, CheckProblemsGiveTheirPage) {
  dbwriter::Image img = dbwriter::Build(BucketSpec().Put("k", Str("v")));
  const uint64_t leaf = img.layout.bucket_roots.at("");
  // The root's leaf listed as free while it is in use.
  dbwriter::damage::SetFreeList(img, {leaf});
  testing::TestDb db(img);
  CommandRegistry registry = NewShellRegistry();
  console::Capture cap;
  (void)ExecuteLine(db.state(), registry, "format json");
  const Outcome checked = ExecuteLine(db.state(), registry, "check");
  EXPECT_TRUE(checked.ok());
  EXPECT_TRUE(checked.Has(Outcome::Finding::kProblems));
  const json doc = json::parse(cap.out(), nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << cap.out();
  ASSERT_EQ(doc["problems"].size(), 1u) << cap.out();
  const json& problem = doc["problems"][0];
  EXPECT_EQ(problem["page"], leaf) << cap.out();
  EXPECT_EQ(problem["message"], "page " + std::to_string(leaf) + ": both free and in use");
}

}  // namespace
}  // namespace vorn::shell
