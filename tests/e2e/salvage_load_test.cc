// salvage and load through the program: a sound file's salvage is its
// export; a damaged one's fails, names the page and writes a sound file
// with --db; records of every format load back into a file whose export is
// the same bytes; malformed records are refused by line and field, leaving
// nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/encode.h"
#include "dbwriter/db_writer.h"
#include "tests/e2e/run_program.h"
#include "tests/read_file.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;
using dbwriter::BucketSpec;

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every value type and edge payload, keys and bucket names that are no
// valid UTF-8, an empty bucket, inline and paged buckets.
BucketSpec EveryShape() {
  BucketSpec root;
  root.Put("bool_f", codec::EncodeBool(false))
      .Put("bool_t", codec::EncodeBool(true))
      .Put("i32_min", codec::EncodeInt32(INT32_MIN))
      .Put("i32_short", codec::EncodeTagged(codec::TypeInt32, "\x01"))
      .Put("i64_max", codec::EncodeInt64(INT64_MAX))
      .Put("int_empty", codec::EncodeTagged(codec::TypeInt32, ""))
      .Put("f_pi", codec::EncodeFloat64(3.141592653589793))
      .Put("f_nan", codec::EncodeFloat64(std::nan("")))
      .Put("f_inf", codec::EncodeFloat64(HUGE_VAL))
      .Put("f_tiny", codec::EncodeFloat64(5e-324))
      .Put("str", codec::EncodeString("h\xC3\xA9llo \"q\"\n\t,\\."))
      .Put("str_bad", codec::EncodeString("ab\xFF\xFE"))
      .Put("str_empty", codec::EncodeString(""))
      .Put("dt_utc", codec::EncodeUnixTime(1709210096, 123456789, codec::datetimeUtcMinutes))
      .Put("dt_off", codec::EncodeUnixTime(1709210096, 500000000, 330))
      .Put("dt_neg", codec::EncodeUnixTime(-86400 * 365, 0, -480))
      .Put("nil_tag", codec::EncodeNil())
      .Put("no_bytes", "")
      .Put("unknown_tag", codec::EncodeTagged(9, "\x01\x02"))
      .Put("k\xFF", codec::EncodeString("x"));
  root.Nest("empty", BucketSpec());
  root.Nest("n\xC3", BucketSpec().Put("a", codec::EncodeString("1")));
  BucketSpec paged;
  for (int i = 0; i < 300; ++i)
    paged.Put("key" + std::to_string(1000 + i), codec::EncodeString(std::string(30, 'v')));
  paged.Nest("dot.and\\slash", BucketSpec().Put("in\x80", codec::EncodeInt32(7)));
  root.Nest("paged", paged);
  return root;
}

class SalvageLoad : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) {
    return RunProgram(VORN_EXPLORER_BIN, args, "");
  }
  // The records of a command on standard output, as the program gives
  // them.
  std::string Out(const std::string& db, const std::string& command) {
    RunResult r = Run({db, "-c", command});
    EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
    return r.out;
  }
  std::string Db(const std::string& name, const BucketSpec& root) {
    const std::string path = tmp_.File(name);
    EXPECT_TRUE(dbwriter::WriteFile(path, dbwriter::Build(root).bytes));
    return path;
  }
  tests::TempDir tmp_;
};

// A salvage record less what export has not: its source, page and txid,
// and a plain value's null sequence.
std::string AsExportLine(std::string line) {
  const size_t seq = line.find(",\"sequence\":null");
  if (seq != std::string::npos) line.erase(seq, std::strlen(",\"sequence\":null"));
  const size_t source = line.find(",\"source\":");
  if (source != std::string::npos) line.erase(source, line.size() - 1 - source);
  return line;
}

TEST_F(SalvageLoad, ASoundFilesSalvageIsItsExportEveryRecordNewest) {
  const std::string db = Db("ctrl.db", EveryShape());
  RunResult r = Run({db, "-c", "salvage --format jsonl"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(" 0 unreadable"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("some data may be lost"), std::string::npos) << r.err;
  std::vector<std::string> records = Lines(r.out);
  for (const std::string& line : records)
    EXPECT_NE(line.find("\"source\":\"newest\""), std::string::npos) << line;
  std::transform(records.begin(), records.end(), records.begin(), AsExportLine);
  EXPECT_EQ(records, Lines(Out(db, "export --format jsonl")));
}

// A leaf overwritten with garbage: the run fails, the page is named, the
// rest comes back; --db writes a sound file of exactly what was salvaged.
TEST_F(SalvageLoad, ADamagedFileFailsNamesThePageAndItsNewDbHoldsTheRest) {
  BucketSpec root;
  for (int i = 0; i < 40; ++i)
    root.Put("key" + std::to_string(1000 + i), codec::EncodeString("v" + std::to_string(i)));
  root.MaxKeysPerLeaf(4);
  dbwriter::Image img = dbwriter::Build(root);
  const uint64_t leaf = img.layout.leaf_pages[2];
  std::memset(img.bytes.data() + leaf * img.layout.page_size, 0xA5, img.layout.page_size);
  const std::string db = tmp_.File("damaged.db");
  ASSERT_TRUE(dbwriter::WriteFile(db, img.bytes));

  RunResult r = Run({db, "-c", "salvage --format jsonl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unreadable page " + std::to_string(leaf) + ": "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("some data may be lost"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 36u);

  const std::string saved = tmp_.File("saved.db");
  RunResult s = Run({db, "-c", "salvage --db " + saved});
  EXPECT_EQ(s.status, 1) << s.err;
  EXPECT_NE(s.out.find("36 keys in 0 buckets"), std::string::npos) << s.out;
  EXPECT_NE(Out(saved, "check").find("\nok\n"), std::string::npos);
  std::vector<std::string> records = Lines(r.out);
  std::transform(records.begin(), records.end(), records.begin(), AsExportLine);
  EXPECT_EQ(Lines(Out(saved, "export --format jsonl")), records);
  // The source is never the target, nor an existing file without --force.
  EXPECT_NE(Run({db, "-c", "salvage --db " + db}).err.find("is the open database"),
            std::string::npos);
  EXPECT_NE(Run({db, "-c", "salvage --db " + saved}).err.find("exists (--force replaces it)"),
            std::string::npos);
}

// A zeroed branch page: its leaves come back as orphans in their bucket,
// after the walk; --db sorts them into place, and the new file holds every
// key the source was written with.
TEST_F(SalvageLoad, OrphansOfAZeroedBranchAreSortedIntoTheNewDb) {
  BucketSpec big;
  for (int i = 0; i < 60; ++i)
    big.Put("key" + std::to_string(1000 + i), codec::EncodeString("v" + std::to_string(i)));
  big.MaxKeysPerLeaf(4);
  BucketSpec root;
  root.Nest("big", big).Put("z", codec::EncodeString("last"));
  dbwriter::Image img = dbwriter::Build(root);
  const std::string sound = tmp_.File("sound.db");
  ASSERT_TRUE(dbwriter::WriteFile(sound, img.bytes));
  const uint64_t branch = img.layout.bucket_roots.at("big");
  std::memset(img.bytes.data() + branch * img.layout.page_size, 0, img.layout.page_size);
  const std::string db = tmp_.File("damaged.db");
  ASSERT_TRUE(dbwriter::WriteFile(db, img.bytes));

  RunResult r = Run({db, "-c", "salvage --format jsonl"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> records = Lines(r.out);
  ASSERT_EQ(records.size(), 62u);
  EXPECT_NE(records.back().find("\"source\":\"orphan\""), std::string::npos) << records.back();
  const std::string saved = tmp_.File("saved.db");
  RunResult s = Run({db, "-c", "salvage --db " + saved});
  EXPECT_EQ(s.status, 1) << s.err;
  EXPECT_NE(Out(saved, "check").find("\nok\n"), std::string::npos);
  EXPECT_EQ(Out(saved, "export --format jsonl"), Out(sound, "export --format jsonl"));
}

// Both meta pages broken: the open error points at --salvage, which opens
// the file, salvages every key as an orphan and lets no other reading run.
TEST_F(SalvageLoad, BothMetaPagesBrokenOpensWithSalvageAndGivesEveryKey) {
  dbwriter::Image img = dbwriter::Build(EveryShape());
  dbwriter::damage::SetMagic(img, 0, 0);
  dbwriter::damage::BreakChecksum(img, 1);
  const std::string db = tmp_.File("nometa.db");
  ASSERT_TRUE(dbwriter::WriteFile(db, img.bytes));
  RunResult refused = Run({db, "-c", "ls"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("both meta pages are unusable: vorn-db-explorer --salvage FILE"),
            std::string::npos)
      << refused.err;

  RunResult r = Run({"--salvage", db, "-c", "salvage --format jsonl"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("unreadable page 0: invalid database"), std::string::npos) << r.err;
  size_t keys = 0;
  for (const std::string& line : Lines(r.out)) {
    EXPECT_NE(line.find("\"source\":\"orphan\""), std::string::npos) << line;
    ++keys;
  }
  const std::string sound = tmp_.File("sound.db");
  ASSERT_TRUE(dbwriter::WriteFile(sound, dbwriter::Build(EveryShape()).bytes));
  EXPECT_EQ(keys, Lines(Out(sound, "export --format jsonl")).size());
  // The one tree page nothing names is the root bucket's: the new file is
  // the sound one's.
  const std::string saved = tmp_.File("saved.db");
  EXPECT_EQ(Run({"--salvage", db, "-c", "salvage --db " + saved}).status, 1);
  EXPECT_EQ(Out(saved, "export --format jsonl"), Out(sound, "export --format jsonl"));
  RunResult ls = Run({"--salvage", db, "-c", "ls"});
  EXPECT_EQ(ls.status, 1);
  EXPECT_NE(ls.err.find("opened with --salvage"), std::string::npos) << ls.err;
}

// export, load of that export (with no database open), export of the new
// file: the same bytes, in every format.
TEST_F(SalvageLoad, EveryFormatRoundTripsThroughLoadByteForByte) {
  const std::string db = Db("ctrl.db", EveryShape());
  for (const char* format : {"jsonl", "json", "csv", "tsv"}) {
    SCOPED_TRACE(format);
    const std::string records = tmp_.File(std::string("records.") + format);
    const std::string loaded = tmp_.File(std::string("loaded-") + format + ".db");
    RunResult e = Run({db, "-c", "export " + records + " --format " + format});
    ASSERT_EQ(e.status, 0) << e.err;
    RunResult l = Run({"-c", "load " + records + " " + loaded});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("checked ok"), std::string::npos) << l.out;
    EXPECT_EQ(Out(loaded, std::string("export --format ") + format), tests::ReadFile(records));
  }
}

// Records in any order load as sorted; a bucket's sequence is kept; a
// bucket named only by the paths inside it is made.
TEST_F(SalvageLoad, SequencesAreKeptAndRecordsInAnyOrderAreSorted) {
  const std::string records = tmp_.File("records.jsonl");
  WriteAll(records,
           "{\"path\":[\"ids\"],\"key\":\"b\",\"type\":\"int64\",\"tag\":3,\"value\":2}\n"
           "{\"path\":[],\"key\":\"ids\",\"type\":\"bucket\",\"tag\":null,\"value\":{},"
           "\"sequence\":41}\n"
           "{\"path\":[\"ids\"],\"key\":\"a\",\"type\":\"int64\",\"tag\":3,\"value\":1}\n"
           "{\"path\":[\"made\",\"deep\"],\"key\":\"k\",\"type\":\"nil\",\"tag\":7,"
           "\"value\":null}\n");
  const std::string loaded = tmp_.File("loaded.db");
  RunResult l = Run({"-c", "load " + records + " " + loaded});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(Out(loaded, "export --format jsonl"),
            "{\"path\":[],\"key\":\"ids\",\"type\":\"bucket\",\"tag\":null,\"value\":{},"
            "\"sequence\":41}\n"
            "{\"path\":[\"ids\"],\"key\":\"a\",\"type\":\"int64\",\"tag\":3,\"value\":1}\n"
            "{\"path\":[\"ids\"],\"key\":\"b\",\"type\":\"int64\",\"tag\":3,\"value\":2}\n"
            "{\"path\":[],\"key\":\"made\",\"type\":\"bucket\",\"tag\":null,\"value\":{},"
            "\"sequence\":0}\n"
            "{\"path\":[\"made\"],\"key\":\"deep\",\"type\":\"bucket\",\"tag\":null,\"value\":{},"
            "\"sequence\":0}\n"
            "{\"path\":[\"made\",\"deep\"],\"key\":\"k\",\"type\":\"nil\",\"tag\":7,"
            "\"value\":null}\n");
}

// Each malformed input is refused naming its line (or record) and field;
// neither the target nor a temporary file is left.
TEST_F(SalvageLoad, MalformedRecordsAreRefusedByLineAndFieldLeavingNothing) {
  const std::string good =
      "{\"path\":[],\"key\":\"a\",\"type\":\"string\",\"tag\":5,\"value\":\"x\"}\n";
  struct Case {
    const char* name;
    std::string records;
    std::string error;
  } cases[] = {
      {"bad.jsonl", good + "{\"path\":[],\"key\":\n", "line 2: not JSON"},
      {"bad.jsonl",
       good + "{\"path\":[],\"key\":\"b\",\"type\":\"int32\",\"tag\":2,\"value\":\"x\"}\n",
       "line 2: field value: not an integer"},
      {"bad.jsonl",
       good + "{\"path\":[],\"key\":\"b\",\"type\":\"int32\",\"tag\":2,\"value\":4294967296}\n",
       "line 2: field value: out of the int32 range"},
      {"bad.jsonl",
       good + "{\"path\":[],\"key\":\"b\",\"type\":\"bool\",\"tag\":5,\"value\":true}\n",
       "line 2: field tag: not 1 for type bool"},
      {"bad.jsonl", good + good, "line 2: field key: given twice (first at line 1)"},
      {"bad.jsonl", good + "{\"path\":[],\"key\":\"b\",\"type\":\"thing\",\"tag\":1,\"value\":1}\n",
       "line 2: field type: unknown type thing"},
      {"bad.jsonl",
       good + "{\"path\":[\"a\"],\"key\":\"b\",\"type\":\"nil\",\"tag\":7,\"value\":null}\n",
       "line 2: field path: names a value"},
      {"bad.jsonl", good + "{\"key\":\"b\",\"type\":\"nil\",\"tag\":7,\"value\":null}\n",
       "line 2: field path: missing"},
      {"bad.jsonl",
       good + "{\"path\":[],\"key\":\"b\",\"key_hex\":\"6\",\"type\":\"nil\",\"tag\":7,\"value\":"
              "null}\n",
       "line 2: field key_hex: not hex"},
      {"bad.jsonl",
       good + "{\"path\":[],\"key\":\"d\",\"type\":\"datetime\",\"tag\":6,\"value\":\"2024-13-"
              "01T00:00:00Z\"}\n",
       "line 2: field value: not a datetime"},
      {"bad.csv", "path,key,type,tag,value\r\n,a,string,5,x\r\n,b,float64,4,pi\r\n",
       "line 3: field value: not a number"},
      {"bad.tsv", "path\tkey\ttype\ttag\tvalue\n\ta\traw\t9\t0g\n", "line 2: field value: not hex"},
      {"bad.csv", "path,key,type,value\r\n,a,string,x\r\n", "line 1: field tag: no such column"},
      {"bad.json",
       "{\"command\":\"export\",\"path\":[],\"rows\":[{\"key\":\"a\",\"type\":\"bucket\",\"tag\":"
       "null,"
       "\"value\":{},\"rows\":[{\"key\":\"b\",\"type\":\"bool\",\"tag\":1,\"value\":3}]}]}\n",
       "record 2: field value: not a bool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    const fs::path dir = fs::path(tmp_.File("case"));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string records = (dir / c.name).string();
    WriteAll(records, c.records);
    RunResult r = Run({"-c", "load " + records + " " + (dir / "new.db").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: " + c.error), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{c.name});
  }
  // The records themselves are never the new file, --force or not.
  const std::string records = tmp_.File("records.jsonl");
  WriteAll(records, good);
  RunResult same = Run({"-c", "load --force " + records + " " + records});
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("is the records file"), std::string::npos) << same.err;
  EXPECT_EQ(tests::ReadFile(records), good);
}

}  // namespace
}  // namespace vorn::e2e
