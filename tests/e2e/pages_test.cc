// Both committed states and every page, as an operator reaches them from
// the command line: meta, state and --state, check and backup of the
// previous state, diff --previous, pages against the writer's own record,
// page decoding of every kind (damaged pages and --redact included), every
// machine document checked against the schema, and the previous state read
// beside a writer that keeps committing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dbwriter/db_writer.h"
#include "nlohmann/json.hpp"
#include "tests/e2e/run_program.h"
#include "tests/e2e/writer_process.h"
#include "tests/temp_dir.h"

namespace vorn::e2e {
namespace {

using dbwriter::BucketSpec;
using nlohmann::json;

RunResult Shell(const std::vector<std::string>& args, const std::string& input = "") {
  RunResult r = RunProgram(VORN_EXPLORER_BIN, args, input, {"NO_COLOR="});
  r.err = StripLogPrefixes(r.err);
  return r;
}

std::string Str(const std::string& s) { return "\x05" + s; }

BucketSpec Config(int keys) {
  BucketSpec cfg;
  for (int i = 0; i < keys; ++i) cfg.Put("c" + std::to_string(i), Str(std::string(900, 'x')));
  return cfg.NeverInline();
}

BucketSpec OlderModel() {
  BucketSpec big;
  for (int i = 0; i < 6; ++i) big.Put("k" + std::to_string(i), Str("v"));
  big.MaxKeysPerLeaf(2).NeverInline();
  BucketSpec root;
  root.Nest("big", big).Nest("cfg", Config(2)).Put("v", Str("1"));
  return root;
}

// Txid 41 in slot 1, txid 42 in slot 0: "big" shared, "cfg" rewritten with
// three more keys, "small" added, "v" changed.
dbwriter::TwoStates TwoStates() {
  dbwriter::WriterOptions options;
  options.txid = 42;
  return dbwriter::BuildTwoStates(
      OlderModel(),
      [](const dbwriter::Layout& was) {
        BucketSpec newer;
        newer.Nest("big", BucketSpec().ExistingRoot(was.bucket_roots.at("big")))
            .Nest("cfg", Config(5))
            .Nest("small", BucketSpec().Put("a", Str("1")))
            .Put("v", Str("2"));
        return newer;
      },
      options);
}

class Pages : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(dbwriter::WriteFile(path, bytes));
    return path;
  }
  // The document a -c run wrote, in json.
  json Json(const std::string& db, const std::string& command, int64_t status = 0,
            const std::string& state = "newest") {
    const RunResult r = Shell({db, "--format", "json", "--state", state, "-c", command});
    EXPECT_EQ(r.status, status) << command << "\n" << r.err;
    Documents(command, r.out);
    return json::parse(r.out, nullptr, false);
  }
  // Keeps every machine document for the schema check at the end.
  void Documents(const std::string& command, const std::string& out) {
    const std::string file = dir_.File("doc" + std::to_string(docs_.size()) + ".json");
    std::ofstream(file, std::ios::binary) << out;
    docs_.push_back(file);
    (void)command;
  }
  void TearDown() override {
    if (docs_.empty() || std::system("python3 -c 'import jsonschema' 2>/dev/null") != 0) return;
    std::string check = std::string("python3 ") + VORN_SOURCE_DIR +
                        "/tests/shell/machine_output_check.py schema " + VORN_SOURCE_DIR +
                        "/docs/machine-output.schema.json";
    for (const std::string& d : docs_) check += " " + d;
    EXPECT_EQ(std::system(check.c_str()), 0) << "schema validation failed";
  }

  tests::TempDir dir_{"vorn-pages"};
  std::vector<std::string> docs_;
};

TEST_F(Pages, MetaShowsBothSlotsAndWhyOneIsInUse) {
  dbwriter::TwoStates two = TwoStates();
  const std::string sound = Write("sound.db", two.image.bytes);
  json m = Json(sound, "meta");
  ASSERT_EQ(m["rows"].size(), 2u);
  EXPECT_EQ(m["rows"][0]["txid"], 42);
  EXPECT_EQ(m["rows"][0]["in_use"], true);
  EXPECT_EQ(m["rows"][0]["why"], "higher txid");
  EXPECT_EQ(m["rows"][1]["why"], "previous state");
  EXPECT_EQ(m["rows"][1]["high_water"], two.older.page_count);
  EXPECT_EQ(m["rows"][0]["previous_txid"], 41);
  EXPECT_EQ(m["rows"][1]["checksum"], m["rows"][1]["computed"]);

  dbwriter::damage::BreakChecksum(two.image, 0);
  const std::string broken = Write("broken.db", two.image.bytes);
  m = Json(broken, "meta");
  EXPECT_EQ(m["rows"][0]["verdict"], "checksum error");
  EXPECT_EQ(m["rows"][0]["checksum_ok"], false);
  EXPECT_EQ(m["rows"][0]["txid"], 42);  // what is left of it is still shown
  EXPECT_EQ(m["rows"][0]["in_use"], false);
  EXPECT_EQ(m["rows"][1]["in_use"], true);
  EXPECT_EQ(m["rows"][1]["why"], "meta 0 is invalid");
  EXPECT_EQ(m["rows"][0]["previous_txid"], nullptr);

  const RunResult text = Shell({broken, "-c", "meta"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("checksum error"), std::string::npos) << text.out;
  // With the newest state gone there is no previous one to fall back to.
  const RunResult refused = Shell({broken, "-c", "state previous", "-c", "state"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error: no previous state: meta 0 is invalid (checksum error)"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "newest state: txid 41, root page " +
                             std::to_string(two.older.bucket_roots.at("")) + ", high-water mark " +
                             std::to_string(two.older.page_count) + "\n");
  const RunResult option = Shell({broken, "--state", "previous", "-c", "ls"});
  EXPECT_EQ(option.status, kStatusMinusOne);
  EXPECT_NE(option.err.find("no previous state"), std::string::npos) << option.err;
}

// Both meta pages unusable: the file opens only without a state
// (--salvage), and meta and page still show what the pages hold.
TEST_F(Pages, MetaAndPageRunOnAFileWithoutAState) {
  dbwriter::TwoStates two = TwoStates();
  dbwriter::damage::SetMagic(two.image, 0, 0);
  dbwriter::damage::SetMagic(two.image, 1, 0);
  const std::string db = Write("stateless.db", two.image.bytes);
  const RunResult r =
      Shell({"--salvage", db, "--format", "jsonl", "-c", "meta", "-c", "page 8", "-c", "pages"});
  std::vector<json> docs;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    docs.push_back(json::parse(r.out.substr(at, end - at)));
  ASSERT_GE(docs.size(), 3u) << r.out << r.err;
  EXPECT_EQ(docs[0]["verdict"], "invalid database");
  EXPECT_EQ(docs[1]["txid"], 41);  // still read field by field
  EXPECT_EQ(docs[1]["why"], "neither meta page is valid");
  EXPECT_EQ(docs[2]["key"], "big");  // page 8: the older root leaf
  EXPECT_NE(r.err.find("\"pages\": Error: this command needs a state"), std::string::npos) << r.err;
  EXPECT_EQ(Shell({"--salvage", db, "-c", "state previous"}).status, 1);
}

TEST_F(Pages, EveryReadCommandReadsTheStateChosen) {
  const std::string db = Write("two.db", TwoStates().image.bytes);
  const RunResult newest = Shell({db, "-c", "get v", "-c", "cd cfg", "-c", "count"});
  EXPECT_EQ(newest.out, "2Count: 5\n");
  const RunResult previous =
      Shell({db, "--state", "previous", "-c", "get v", "-c", "cd cfg", "-c", "count"});
  EXPECT_EQ(previous.status, 0) << previous.err;
  EXPECT_EQ(previous.out, "1Count: 2\n");
  const RunResult switched = Shell({db, "-c", "state previous", "-c", "get v", "-c", "state newest",
                                    "-c", "get v", "-c", "state"});
  EXPECT_EQ(switched.status, 0) << switched.err;
  EXPECT_NE(switched.out.find("previous state: txid 41, root page "), std::string::npos);
  EXPECT_NE(switched.out.find("; check --state previous verifies it\n1newest state: txid 42"),
            std::string::npos)
      << switched.out;
  json s = Json(db, "state previous");
  EXPECT_EQ(s["state"], "previous");
  EXPECT_EQ(s["txid"], 41);
  const RunResult bad = Shell({db, "-c", "state older"});
  EXPECT_NE(bad.err.find("Error: state wants newest or previous, not 'older'"), std::string::npos);
}

// A torn commit: the newest meta page is sound, one page of its new tree
// never reached the disk. The previous state is whole; its backup is the
// rollback, and the copy holds exactly the older model.
TEST_F(Pages, TornCommitIsRolledBackByABackupOfThePreviousState) {
  dbwriter::TwoStates two = TwoStates();
  uint64_t torn = 0;
  for (const auto& [id, note] : two.image.layout.pages)
    if (note.owner == "cfg") torn = id;
  dbwriter::damage::ZeroPage(two.image, torn);
  const std::string db = Write("torn.db", two.image.bytes);

  const RunResult newest = Shell({db, "-c", "check"});
  EXPECT_EQ(newest.status, 1);
  EXPECT_NE(newest.out.find("invalid page type: 0: 0"), std::string::npos) << newest.out;
  const RunResult previous = Shell({db, "-c", "check --state previous"});
  EXPECT_EQ(previous.status, 0) << previous.out;
  EXPECT_NE(previous.out.find("meta 1: txid 41, ok, in use (previous state)\nok\n"),
            std::string::npos)
      << previous.out;

  json p = Json(db, "pages --problems");
  bool named = false;
  for (const json& row : p["rows"]) named = named || row["id"] == torn;
  EXPECT_TRUE(named) << p.dump();

  const std::string copy = dir_.File("rolled-back.db");
  const RunResult backup = Shell({db, "-c", "backup --state previous " + copy});
  EXPECT_EQ(backup.status, 0) << backup.out << backup.err;
  EXPECT_NE(backup.out.find("backup of txid 41: "), std::string::npos) << backup.out;
  const std::string model = Write("model.db", dbwriter::Build(OlderModel()).bytes);
  const RunResult a = Shell({copy, "-c", "export --format jsonl"});
  const RunResult b = Shell({model, "-c", "export --format jsonl"});
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  json m = Json(copy, "meta");
  EXPECT_EQ(m["rows"][0]["txid"], 41);
  EXPECT_EQ(m["rows"][1]["txid"], 41);
  // The original is untouched: still torn.
  EXPECT_EQ(Shell({db, "-c", "check"}).status, 1);
}

TEST_F(Pages, DiffPreviousShowsWhatTheLastCommitChanged) {
  const std::string db = Write("two.db", TwoStates().image.bytes);
  const RunResult root = Shell({db, "-c", "diff --previous --keys-only"});
  EXPECT_EQ(root.status, 1);  // differences found, as diff(1) says
  EXPECT_EQ(root.out,
            "cfg  c2  added\ncfg  c3  added\ncfg  c4  added\nroot  small  added\n"
            "root  v  changed\nadded: 4, removed: 0, changed: 1\n");
  json d = Json(db, "diff --previous", 1);
  EXPECT_EQ(d["previous"], true);
  EXPECT_EQ(d["added"], 4);
  EXPECT_EQ(d["changed"], 1);
  const RunResult inner =
      Shell({db, "--state", "previous", "-c", "cd big", "-c", "diff --previous"});
  EXPECT_EQ(inner.status, 0) << inner.out << inner.err;  // shared: nothing changed
}

// Every page the writer wrote appears in pages as written.
TEST_F(Pages, PagesRowsMatchTheWritersRecord) {
  dbwriter::TwoStates two = TwoStates();
  const std::string db = Write("two.db", two.image.bytes);
  json p = Json(db, "pages");
  ASSERT_EQ(p["rows"].size(), two.image.bytes.size() / 4096);
  EXPECT_EQ(p["txid"], 42);
  EXPECT_EQ(p["problem_count"], 0);
  auto owner = [](const json& path) {
    std::string out;
    for (const json& n : path) out += (out.empty() ? "" : "/") + n.get<std::string>();
    return out;
  };
  for (const auto& [id, note] : two.image.layout.pages) {
    const json& row = p["rows"][id];
    SCOPED_TRACE(row.dump());
    EXPECT_EQ(row["id"], id);
    EXPECT_EQ(row["kind"], note.kind == 'b' ? "branch" : "leaf");
    EXPECT_EQ(row["use"], "tree");
    EXPECT_EQ(owner(row["bucket"]), note.owner);
    EXPECT_EQ(row["items"], note.count);
    EXPECT_EQ(row["overflow"], note.overflow);
    EXPECT_EQ(row["level"], note.level);
  }
  for (uint64_t id : two.freed) EXPECT_EQ(p["rows"][id]["use"], "free") << id;
  json previous = Json(db, "pages --kind freelist", 0, "previous");
  ASSERT_EQ(previous["rows"].size(), 2u);  // each state's free list page
  EXPECT_EQ(previous["rows"][0]["use"], "freelist");
  EXPECT_EQ(previous["rows"][1]["use"], "beyond");
  json some = Json(db, "pages --from 3 --limit 2");
  ASSERT_EQ(some["rows"].size(), 2u);
  EXPECT_EQ(some["rows"][0]["id"], 3);
  const RunResult csv = Shell({db, "--format", "csv", "-c", "pages --limit 1"});
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "id,kind,continues,use,bucket,level,place,items,overflow,bytes_used,fill_percent,"
            "problem\r");
  const RunResult text = Shell({db, "-c", "pages --kind branch"});
  EXPECT_NE(text.out.find("branch  -          tree  big     1      /      3      0"),
            std::string::npos)
      << text.out;
}

// A file with every page kind and element kind: a branch, leaves with a
// plain value, a nested bucket and an inline bucket, and a value spanning
// overflow pages.
struct Kinds {
  dbwriter::Image img;
  uint64_t branch = 0, firstLeaf = 0, bigLeaf = 0, rootLeaf = 0;
};
Kinds EveryKind() {
  BucketSpec big;
  for (int i = 0; i < 6; ++i) big.Put("k" + std::to_string(i), Str("v" + std::to_string(i)));
  big.MaxKeysPerLeaf(2).NeverInline();
  BucketSpec root;
  root.Nest("big", big)
      .Nest("small", BucketSpec().Put("a", Str("s3cr3t-inline")))
      .Put("huge", Str(std::string(9000, 'h')))
      .Put("password", Str("s3cr3t-passw0rd"));
  Kinds k;
  k.img = dbwriter::Build(root);
  k.branch = k.img.layout.bucket_roots.at("big");
  // The root bucket's leaves: [big], [huge] spanning three slots, [password, small].
  for (const auto& [id, note] : k.img.layout.pages) {
    if (note.owner != "" || note.kind != 'l') continue;
    if (k.firstLeaf == 0) k.firstLeaf = id;
    if (note.overflow > 0) k.bigLeaf = id;
    k.rootLeaf = id;
  }
  return k;
}

TEST_F(Pages, PageDecodesEveryKind) {
  Kinds k = EveryKind();
  const std::string db = Write("kinds.db", k.img.bytes);
  json meta = Json(db, "page 1");
  EXPECT_EQ(meta["kind"], "meta");
  EXPECT_EQ(meta["meta"]["verdict"], "ok");
  EXPECT_EQ(meta["meta"]["txid"], 1);
  json free = Json(db, "page 2");
  EXPECT_EQ(free["kind"], "freelist");
  EXPECT_EQ(free["free_count"], 0);
  json branch = Json(db, "page " + std::to_string(k.branch));
  EXPECT_EQ(branch["kind"], "branch");
  ASSERT_EQ(branch["rows"].size(), 3u);
  EXPECT_EQ(branch["rows"][1]["key"], "k2");
  EXPECT_EQ(branch["rows"][1]["kind"], "child");

  json first = Json(db, "page " + std::to_string(k.firstLeaf));
  ASSERT_EQ(first["rows"].size(), 1u);
  EXPECT_EQ(first["rows"][0]["kind"], "bucket");
  EXPECT_EQ(first["rows"][0]["child"], k.branch);
  json leaf = Json(db, "page " + std::to_string(k.rootLeaf));
  ASSERT_EQ(leaf["rows"].size(), 3u);  // password, small, and small's one key
  EXPECT_EQ(leaf["rows"][0]["value"], "s3cr3t-passw0rd");
  EXPECT_EQ(leaf["rows"][0]["type"], "string");
  EXPECT_EQ(leaf["rows"][1]["kind"], "inline bucket");
  EXPECT_EQ(leaf["rows"][2]["inline_of"], 1);
  EXPECT_EQ(leaf["rows"][2]["value"], "s3cr3t-inline");

  // The 9000-byte value: its page spans three slots, the next two continue it.
  json huge = Json(db, "page " + std::to_string(k.bigLeaf) + " 0");
  EXPECT_EQ(huge["value"].get<std::string>().size(), 9000u);  // whole, as show gives it
  json cont = Json(db, "page " + std::to_string(k.bigLeaf + 2));
  EXPECT_EQ(cont["kind"], "overflow");
  EXPECT_EQ(cont["continues"], k.bigLeaf);
  const RunResult hex = Shell({db, "-c", "page " + std::to_string(k.bigLeaf) + " --hex"});
  // Three slots of bytes: the dump ends at offset 0x3000.
  EXPECT_TRUE(hex.out.ends_with("|\n00003000\n")) << hex.out.substr(hex.out.size() - 200);

  const RunResult beyond = Shell({db, "-c", "page 999"});
  EXPECT_NE(beyond.err.find("Error: page 999: past the end of the file"), std::string::npos);
}

TEST_F(Pages, ADamagedPageIsDecodedAsFarAsItGoes) {
  Kinds k = EveryKind();
  // Element 1 of the last root leaf points far past its page.
  dbwriter::damage::SetLeafElement(k.img, k.rootLeaf, 1, 1, 1u << 30, 5, 40);
  const std::string db = Write("damaged.db", k.img.bytes);
  json leaf = Json(db, "page " + std::to_string(k.rootLeaf));
  EXPECT_EQ(leaf["damage_at"], 1);
  EXPECT_EQ(leaf["damage"], "page " + std::to_string(k.rootLeaf) + ": element 1 out of bounds");
  ASSERT_EQ(leaf["rows"].size(), 1u);  // password
  const RunResult text = Shell({db, "-c", "page " + std::to_string(k.rootLeaf)});
  EXPECT_NE(text.out.find("damage at element 1: page "), std::string::npos) << text.out;
  const RunResult item = Shell({db, "-c", "page " + std::to_string(k.rootLeaf) + " 3"});
  EXPECT_NE(item.err.find("has no element 3 (page "), std::string::npos) << item.err;
}

TEST_F(Pages, RedactLeavesNoValueByte) {
  Kinds k = EveryKind();
  const std::string db = Write("kinds.db", k.img.bytes);
  const std::string page = "page " + std::to_string(k.rootLeaf);
  // "s3cr3t" in hex: what a hex dump would show of either value.
  const std::string secretHex = "733363723374";
  for (const std::string& command :
       {page + " --redact", page + " 0 --redact", page + " --hex --redact"}) {
    for (const char* format : {"text", "json", "csv"}) {
      const RunResult r = Shell({db, "--format", format, "-c", command});
      SCOPED_TRACE(command + " " + format);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find(secretHex), std::string::npos) << r.out;
      // Keys stay, shown or as hex.
      const bool hex = command.find("--hex") != std::string::npos;
      const bool text = std::string(format) == "text";
      EXPECT_NE(r.out.find(hex && !text ? "70617373776f7264" : "password"), std::string::npos)
          << r.out;
    }
  }
  // Not redacted, the same views do show both values.
  const std::string plain = Shell({db, "--format", "json", "-c", page + " --hex"}).out;
  EXPECT_NE(plain.find("7333637233742d70617373"), std::string::npos);  // s3cr3t-pass
  EXPECT_NE(plain.find("7333637233742d696e6c"), std::string::npos);    // s3cr3t-inl
}

// The previous state read beside a writer that keeps committing: every
// answer is of one committed state (its "n" is its txid) or the read says
// the state moved on; never a torn read.
TEST_F(Pages, PreviousStateBesideALiveWriter) {
  const std::string db = dir_.File("live.db");
  WriterProcess writer;
  // Held two commits: pages the newest commit freed are reused only once a
  // newer meta page is out, which the read then sees (see the README on
  // reading the previous state of a live file).
  ASSERT_TRUE(writer.Start(db, {db, "60", "--hold", "2"}));
  std::string script = "state previous\n";
  for (int i = 0; i < 40; ++i) script += "cd data\nget n\nstate\nroot\n";
  const RunResult r = Shell({"--live", db, "-f", "-"}, script);
  writer.Stop();
  // A read the commits outran ends with an error line saying so, never with
  // damage met in a state half reused.
  for (size_t at = r.err.find("Error: "); at != std::string::npos;
       at = r.err.find("Error: ", at + 1)) {
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_TRUE(line.find("changed during every read") != std::string::npos ||
                line.find("no previous state") != std::string::npos)
        << line;
  }
  EXPECT_NE(r.out.find("previous state: txid "), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace vorn::e2e
