// Each command makes its result once: its text layout and its machine
// records come from the same rows. Run in text and in JSON on one file, the
// keys, paths and counts agree, and so do the damage met, the values the
// codec rejects and where a reader that quits stops the walk.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/output.h"
#include "nlohmann/json.hpp"
#include "shell/root.h"
#include "tests/shell/test_db.h"

namespace vorn::shell {
namespace {

using dbwriter::BucketSpec;
using nlohmann::json;
using testing::Str;

const char kUndecodable[] = "failed to convert time for string to time.Time";

struct Ran {
  std::string out, err;
  Outcome outcome;
};

class SameRows : public ::testing::Test {
 protected:
  SameRows() : db_(Image()) {}

  static dbwriter::Image Image() {
    BucketSpec a;
    for (int i = 0; i < 2000; ++i) {
      // Long enough that every layout's rows pass its output buffer many times.
      a.Put("key" + std::to_string(10000 + i),
            Str("value number " + std::to_string(i) + std::string(80, '.')));
    }
    BucketSpec broken;
    for (int i = 1; i <= 4; ++i) broken.Put("key" + std::to_string(i), Str("v"));
    broken.MaxKeysPerLeaf(2).NeverInline();
    BucketSpec root;
    root.Nest("a", a);
    root.Nest("broken", broken);
    root.Nest("c", BucketSpec().Put("key5", Str("v")));
    // Last in the walk: a datetime the codec rejects.
    root.Nest("z", BucketSpec().Put("key9", Str("v")).Put("when", std::string("\x06\x09", 2)));
    dbwriter::Image img = dbwriter::Build(root);
    dbwriter::damage::SetBranchChild(img, img.layout.bucket_roots.at("broken"), 1, 100000);
    return img;
  }

  // The lines run in the format given, the output of the last one.
  Ran Run(const std::string& format, const std::vector<std::string>& lines,
          size_t quitAfter = SIZE_MAX) {
    CommandRegistry registry = NewShellRegistry();
    (void)ExecuteLine(db_.state(), registry, "root");
    (void)ExecuteLine(db_.state(), registry, "format " + format);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      (void)ExecuteLine(db_.state(), registry, lines[i]);
    console::Capture cap;
    cap.QuitReadingAfter(quitAfter);
    Ran r;
    r.outcome = ExecuteLine(db_.state(), registry, lines.back());
    r.out = cap.out();
    r.err = cap.err();
    return r;
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::string Joined(const json& path) {
    std::string out;
    for (const json& n : path) out += (out.empty() ? "" : ".") + n.get<std::string>();
    return out;
  }

  testing::TestDb db_;
};

TEST_F(SameRows, FindGivesTheSameHitsDamageAndRejectedValues) {
  const Ran text = Run("text", {"find --limit 0 key"});
  const Ran machine = Run("json", {"find --limit 0 key"});
  std::vector<std::string> fromText, fromMachine;
  for (const std::string& line : Lines(text.out)) {
    if (line.starts_with("found: ")) continue;
    fromText.push_back(line.substr(0, line.find("  string")));
  }
  const json doc = json::parse(machine.out);
  for (const json& row : doc["rows"]) {
    fromMachine.push_back(Joined(row["path"]) + "  " + row["key"].get<std::string>());
  }
  EXPECT_EQ(fromText.size(), 2000u + 2 + 1 + 1);
  EXPECT_EQ(fromText, fromMachine);
  EXPECT_NE(
      text.out.find("found: " + std::to_string(doc["found"].get<int>()) +
                    ", buckets searched: " + std::to_string(doc["buckets_searched"].get<int>())),
      std::string::npos);
  for (const Ran* r : {&text, &machine}) {
    EXPECT_EQ(Count(r->err, "Error: broken: page 100000: "), 1u) << r->err;
    EXPECT_EQ(Count(r->err, kUndecodable), 1u) << r->err;
    EXPECT_TRUE(r->outcome.Has(Outcome::Finding::kDamage));
  }
}

TEST_F(SameRows, FindStopsWhereItsReaderQuitsInEveryLayout) {
  for (const char* format : {"text", "json", "csv"}) {
    const Ran r = Run(format, {"find --limit 0 key"}, 100);
    // The walk ended long before the last bucket, within one output buffer
    // of where its reader quit: the last bucket's value was never decoded.
    EXPECT_EQ(Count(r.err, kUndecodable), 0u) << format << r.err;
    EXPECT_EQ(Count(r.err, "Error: broken"), 0u) << format << r.err;
    EXPECT_LT(r.out.size(), size_t(70) << 10) << format;
  }
}

TEST_F(SameRows, TreeGivesTheSameBucketsAndDamage) {
  const Ran text = Run("text", {"tree 0"});
  const Ran machine = Run("json", {"tree 0"});
  std::vector<std::pair<size_t, std::string>> fromText, fromMachine;
  for (const std::string& line : Lines(text.out)) {
    const size_t indent = line.find_first_not_of(' ');
    fromText.emplace_back(indent / 2, line.substr(indent, line.find(" (") - indent));
  }
  const json doc = json::parse(machine.out);
  for (const json& row : doc["rows"]) {
    const json& path = row["path"];
    const size_t level = row["level"].get<size_t>();
    fromMachine.emplace_back(level, level == 0 ? "root" : path.back().get<std::string>());
  }
  EXPECT_EQ(fromText.size(), 4u);  // root, a, c, z: broken is damage
  EXPECT_EQ(fromText, fromMachine);
  for (const Ran* r : {&text, &machine}) {
    EXPECT_EQ(Count(r->err, "Error: broken: page 100000: "), 1u) << r->err;
    EXPECT_TRUE(r->outcome.Has(Outcome::Finding::kDamage));
  }
}

TEST_F(SameRows, ListRangesGiveTheSameKeysAndRejectedValues) {
  const Ran text = Run("text", {"cd z", "ls --from a"});
  const Ran machine = Run("json", {"cd z", "ls --from a"});
  std::vector<std::string> fromText, fromMachine;
  for (const std::string& line : Lines(text.out)) {
    if (line.starts_with("Key ") || line.starts_with("skipped:")) continue;
    fromText.push_back(line.substr(0, line.find(' ')));
  }
  const json doc = json::parse(machine.out);
  for (const json& row : doc["rows"]) {
    fromMachine.push_back(row["key"].get<std::string>());
  }
  EXPECT_EQ(fromText, (std::vector<std::string>{"key9", "when"}));
  EXPECT_EQ(fromText, fromMachine);
  for (const Ran* r : {&text, &machine}) EXPECT_EQ(Count(r->err, kUndecodable), 1u) << r->err;
  // A reader that quits ends a long listing in every layout.
  for (const char* format : {"text", "json"}) {
    const Ran stopped = Run(format, {"cd a", "ls --from key --limit 0"}, 100);
    EXPECT_TRUE(stopped.outcome.ok()) << format;
  }
}

TEST_F(SameRows, CountAndCheckGiveTheSameFigures) {
  const Ran text = Run("text", {"cd a", "count"});
  const Ran machine = Run("json", {"cd a", "count"});
  EXPECT_EQ(text.out,
            "Count: " + std::to_string(json::parse(machine.out)["count"].get<int>()) + "\n");
  const Ran checkText = Run("text", {"check"});
  const Ran checkMachine = Run("json", {"check"});
  const json report = json::parse(checkMachine.out);
  const uint64_t problems = report["problem_count"].get<uint64_t>();
  ASSERT_GT(problems, 0u);
  EXPECT_NE(checkText.out.find("\n" + std::to_string(problems) + " problem"), std::string::npos)
      << checkText.out;
  for (const json& p : report["problems"]) {
    EXPECT_NE(checkText.out.find(p["message"].get<std::string>()), std::string::npos);
  }
  EXPECT_TRUE(checkText.outcome.Has(Outcome::Finding::kProblems));
  EXPECT_TRUE(checkMachine.outcome.Has(Outcome::Finding::kProblems));
}

TEST_F(SameRows, DiffGivesTheSameDifferencesAndCounts) {
  testing::TestDb older(BucketSpec().Nest("c", BucketSpec().Put("key5", Str("v")).Put("old", "")));
  const std::string line = "diff " + older.path();
  const Ran text = Run("text", {"cd c", line});
  const Ran machine = Run("json", {"cd c", line});
  std::vector<std::string> fromText, fromMachine;
  for (const std::string& l : Lines(text.out)) {
    if (l.starts_with("added: ")) continue;
    fromText.push_back(l.substr(0, l.find("  ", l.find("  ", l.find("  ") + 2) + 2)));
  }
  const json doc = json::parse(machine.out);
  for (const json& row : doc["rows"]) {
    fromMachine.push_back(Joined(row["path"]) + "  " + row["key"].get<std::string>() + "  " +
                          row["change"].get<std::string>());
  }
  EXPECT_EQ(fromText, (std::vector<std::string>{"c  old  removed"}));
  EXPECT_EQ(fromText, fromMachine);
  EXPECT_NE(text.out.find("added: " + std::to_string(doc["added"].get<int>()) +
                          ", removed: " + std::to_string(doc["removed"].get<int>()) +
                          ", changed: " + std::to_string(doc["changed"].get<int>())),
            std::string::npos)
      << text.out;
  for (const Ran* r : {&text, &machine}) {
    EXPECT_TRUE(r->outcome.Has(Outcome::Finding::kDifferences));
  }
}

}  // namespace
}  // namespace vorn::shell
