// The statuses of runs, decided from the outcomes handlers return: a table
// of commands whose handlers return each outcome, run through -c texts,
// script files and piped lines, with and without --bail.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "console/output.h"
#include "shell/root.h"
#include "shell/script.h"
#include "tests/shell/test_db.h"
#include "tests/temp_dir.h"

namespace vorn::shell {
namespace {

// Serves lines as a pipe would, without a prompt.
class LinesReader : public console::LineReader {
 public:
  explicit LinesReader(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  console::ReadResult ReadLine(const std::string&, const console::Completer&) override {
    if (next_ >= lines_.size()) return {"", true};
    return {lines_[next_++], false};
  }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

// A registry whose commands each return one outcome and note that they ran.
class OutcomeCommands {
 public:
  OutcomeCommands() {
    using F = Outcome::Finding;
    Add("ok", Outcome());
    Add("fail", Status::InvalidArgument("it failed"));
    Add("problems", Outcome::Found(F::kProblems));
    Add("differ", Outcome::Found(F::kDifferences));
    Add("damage", Outcome::Found(F::kDamage));
    Add("bye", Outcome::Quit());
  }
  CommandRegistry registry = NewCommandRegistry();
  std::vector<std::string> ran;

 private:
  void Add(const std::string& name, Outcome outcome) {
    registry.Add(Command{name, {}, "returns " + name, nullptr},
                 [this, name, outcome](explorer::State&, CommandRegistry&, std::string_view) {
                   ran.push_back(name);
                   return outcome;
                 });
  }
};

enum class Source { kCommandText, kScriptFile, kPipedLines };

struct Case {
  std::vector<std::string> commands;
  bool bail;
  std::vector<std::string> ran;
  RunOutcome outcome;
};

std::string Joined(const std::vector<std::string>& lines, const std::string& between) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : between) + l;
  return out;
}

RunOutcome RunFrom(Source source, const Case& c, OutcomeCommands& commands, explorer::State& state,
                   const std::string& scriptPath) {
  console::Capture quiet;
  switch (source) {
    case Source::kCommandText:
      return OutcomeOfRun(RunScripts(state, commands.registry,
                                     {{ScriptSource::Kind::kCommands, Joined(c.commands, "; ")}},
                                     c.bail));
    case Source::kScriptFile:
      // A comment and a blank line among the commands run nothing.
      std::ofstream(scriptPath, std::ios::binary) << "# the script\n\n"
                                                  << Joined(c.commands, "\n") << "\n";
      return OutcomeOfRun(
          RunScripts(state, commands.registry, {{ScriptSource::Kind::kFile, scriptPath}}, c.bail));
    case Source::kPipedLines: {
      LinesReader reader(c.commands);
      LoopOptions options;
      options.bail = c.bail;
      return OutcomeOfRun(RunLines(state, commands.registry, reader, options));
    }
  }
  return RunOutcome::kSucceeded;
}

TEST(RunOutcomes, StatusesComeFromTheOutcomesReturned) {
  using R = RunOutcome;
  const Case cases[] = {
      {{"ok", "ok"}, false, {"ok", "ok"}, R::kSucceeded},
      {{"ok", "fail", "ok"}, false, {"ok", "fail", "ok"}, R::kCommandFailed},
      {{"ok", "fail", "ok"}, true, {"ok", "fail"}, R::kCommandFailed},
      // Problems and damage fail a run although the command wrote its answer.
      {{"problems", "ok"}, false, {"problems", "ok"}, R::kCommandFailed},
      {{"problems", "ok"}, true, {"problems"}, R::kCommandFailed},
      {{"damage", "ok"}, true, {"damage"}, R::kCommandFailed},
      // Differences are no failure: --bail goes on past them.
      {{"differ", "ok"}, true, {"differ", "ok"}, R::kDifferencesFound},
      {{"differ", "fail"}, false, {"differ", "fail"}, R::kCommandFailed},
      {{"fail", "differ"}, false, {"fail", "differ"}, R::kCommandFailed},
      // A line that names no command nor bucket fails without running one.
      {{"nosuch", "ok"}, true, {}, R::kCommandFailed},
      {{"nosuch", "ok"}, false, {"ok"}, R::kCommandFailed},
      // Quit ends the run where it stands, ending well.
      {{"ok", "bye", "fail"}, false, {"ok", "bye"}, R::kSucceeded},
      {{"differ", "bye", "fail"}, true, {"differ", "bye"}, R::kDifferencesFound},
  };
  tests::TempDir dir("vorn-outcome");
  const std::string script = (dir.path() / "script.txt").string();
  // A database with no buckets: a line that names no command fails to
  // enter one.
  testing::TestDb db(dbwriter::BucketSpec{});
  for (Source source : {Source::kCommandText, Source::kScriptFile, Source::kPipedLines}) {
    for (const Case& c : cases) {
      OutcomeCommands commands;
      const RunOutcome got = RunFrom(source, c, commands, db.state(), script);
      const std::string what =
          "source " + std::to_string(int(source)) + ": " + Joined(c.commands, "; ");
      EXPECT_EQ(got, c.outcome) << what << (c.bail ? " --bail" : "");
      EXPECT_EQ(commands.ran, c.ran) << what << (c.bail ? " --bail" : "");
    }
  }
}

TEST(RunOutcomes, AScriptFileThatCannotBeOpenedFailsAndBailStopsThere) {
  tests::TempDir dir("vorn-outcome");
  const std::string missing = (dir.path() / "absent.txt").string();
  for (bool bail : {false, true}) {
    OutcomeCommands commands;
    explorer::State state;
    console::Capture quiet;
    const RunTally tally = RunScripts(
        state, commands.registry,
        {{ScriptSource::Kind::kFile, missing}, {ScriptSource::Kind::kCommands, "ok"}}, bail);
    EXPECT_TRUE(tally.failed);
    EXPECT_EQ(commands.ran, bail ? std::vector<std::string>{} : std::vector<std::string>{"ok"});
  }
}

TEST(RunOutcomes, AnOutcomeKeepsItsErrorBesideItsFindings) {
  Outcome o(Status::NotFound("gone"));
  o.With(Outcome::Finding::kDifferences);
  EXPECT_FALSE(o.ok());
  EXPECT_TRUE(o.error().IsNotFound());
  EXPECT_TRUE(o.Failed());
  EXPECT_TRUE(o.Has(Outcome::Finding::kDifferences));
  EXPECT_FALSE(o.Has(Outcome::Finding::kDamage));
  EXPECT_FALSE(Outcome::Found(Outcome::Finding::kDifferences).Failed());
}

}  // namespace
}  // namespace vorn::shell
