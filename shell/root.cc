#include "shell/root.h"

#include "shell/command_table.h"
#include "shell/complete.h"
#include "shell/handlers.h"
#include "shell/nearest.h"
#include "shell/text.h"
#include "console/output.h"
#include "pagestore/errors.h"

namespace vorn::shell {

CommandRegistry NewShellRegistry() { return RegistryOf(CommandTable()); }

std::string PathPrompt(const std::vector<std::string>& path, bool live, std::string_view marker) {
  const std::string end = (live ? " [live]" : "") + std::string(marker) + ">";
  if (path.empty()) return "root" + end;
  std::string prompt;
  if (path.size() <= 4) {
    for (size_t i = 0; i < path.size(); ++i) prompt += (i ? "." : "") + path[i];
  } else {
    prompt = path.front() + "...";
    for (size_t i = path.size() - 3; i < path.size(); ++i) {
      prompt += (i + 3 == path.size() ? "" : ".") + path[i];
    }
  }
  return prompt + end;
}

Outcome Quit(explorer::State&, CommandRegistry&, std::string_view) { return Outcome::Quit(); }

Outcome ExecuteLine(explorer::State& state, CommandRegistry& registry, std::string_view raw) {
  const std::string_view line = TrimSpace(raw);
  const size_t sp = line.find(' ');
  const std::string_view name = line.substr(0, sp);
  const std::string_view args = sp == std::string_view::npos ? std::string_view() : line.substr(sp);
  if (auto action = registry.CommandTextToAction.find(name);
      action != registry.CommandTextToAction.end()) {
    Outcome outcome;
    {
      // The pager ends before an error is written, so the error stays on
      // the screen.
      console::PagedOutput paged(registry.session.pager);
      outcome = action->second.Do(state, registry, args);
    }
    if (!outcome.ok()) console::LogError(outcome.error().message());
    return outcome;
  }
  std::string_view bucket = line;
  if (bucket.size() >= 2 && bucket.front() == '"' && bucket.back() == '"') {
    bucket = bucket.substr(1, bucket.size() - 2);
  }
  if (Status entered = state.Enter(std::string(bucket)); !entered.ok()) {
    const Status unknown = Status::InvalidArgument("unknown command or bucket name");
    console::LogError(unknown.message());
    if (registry.session.hints) console::Err(HintForUnknown(registry, name));
    return unknown;
  }
  return Outcome();
}

std::string HintForUnknown(const CommandRegistry& registry, std::string_view name) {
  if (auto near = NearestName(name, registry.CommandTexts)) {
    return "did you mean " + *near + "? " + std::string(kCommandsHint) + "\n";
  }
  return std::string(kStartHint) + "\n";
}

Result<RunOutcome> RunInvocation(const Invocation& invocation) {
  console::Log("opening db file: " + invocation.path);
  const bool stateless = invocation.open.mode == explorer::OpenMode::Salvage;
  CommandRegistry registry = stateless ? RegistryWithoutState(CommandTable()) : NewShellRegistry();
  auto state = OpenState(invocation.path, invocation.open);
  if (!state.ok()) return state.status();
  explorer::State& st = **state;
  if (stateless) {
    console::Log("salvage mode: the meta pages are not read; salvage reads what the pages hold");
  }
  if (invocation.open.mode == explorer::OpenMode::Live) {
    console::Log(
        "live mode: reading without the file lock; the database may change between commands");
  }
  registry.session.pager = invocation.pager;
  if (Status chosen = st.ChooseState(invocation.state); !chosen.ok()) return chosen;
  RunTally tally;
  if (!invocation.format.empty()) {
    tally.Add(ExecuteLine(st, registry, "format " + invocation.format));
  }
  if (tally.failed && invocation.bail) return RunOutcome::kCommandFailed;
  if (!invocation.scripts.empty()) {
    for (const ScriptSource& source : invocation.scripts) {
      if (source.kind != ScriptSource::Kind::kCommands && source.text == "-")
        registry.session.stdinReadsCommands = true;
    }
    tally.Add(RunScripts(st, registry, invocation.scripts, invocation.bail));
    return OutcomeOfRun(tally);
  }
  // The history file is written as lines are entered: never the database.
  auto reader = console::NewStdinReader(invocation.historyFile,
                                        [&st](const std::string& path) -> std::string {
                                          auto same = st.Store().IsOwnFile(path);
                                          if (!same.ok())
                                            return "cannot be told apart from the database file";
                                          return *same ? "is the database file" : "";
                                        });
  registry.session.hints = reader->Interactive();
  if (registry.session.hints && !console::Quiet()) console::Err(std::string(kStartHint) + "\n");
  // On a terminal watch reads keys whatever this says; on a pipe the lines
  // still to come are commands.
  registry.session.stdinReadsCommands = true;
  LoopOptions options;
  options.bail = invocation.bail;
  tally.Add(RunLines(st, registry, *reader, options));
  // Without --bail the plain loop ends well whatever its lines did.
  // The reader restores the terminal, the state closes the database.
  return invocation.bail ? OutcomeOfRun(tally) : RunOutcome::kSucceeded;
}

Result<RunOutcome> RunWithoutDatabase(const Invocation& invocation) {
  CommandRegistry registry = RegistryWithoutDatabase(CommandTable());
  std::unique_ptr<explorer::State> state = explorer::State::WithoutStore();
  registry.session.pager = invocation.pager;
  RunTally tally;
  if (!invocation.format.empty()) {
    tally.Add(ExecuteLine(*state, registry, "format " + invocation.format));
  }
  tally.Add(RunScripts(*state, registry, invocation.scripts, invocation.bail));
  return OutcomeOfRun(tally);
}

RunOutcome OutcomeOfRun(const RunTally& tally) {
  if (tally.failed) return RunOutcome::kCommandFailed;
  // Differences are no failure (--bail goes on past them), but a script's
  // status says they were found, as diff(1)'s does.
  return tally.differences ? RunOutcome::kDifferencesFound : RunOutcome::kSucceeded;
}

Status NoPathError(explorer::OpenMode mode) {
  return Status::InvalidArgument(mode == explorer::OpenMode::Live ? "no path supplied after --live"
                                                                  : "no path or command supplied");
}

void SayStillWaitingForLock() {
  if (!console::ErrIsTerminal()) return;
  console::Log(
      "another process holds the file open for writing; waiting for it (Ctrl-C gives up; " +
      std::string(kLiveOption) + " reads without the lock)");
}

void ReportRunError(const Status& error) {
  console::LogError(error.message());
  if (error.Is(pagestore::ErrInvalid()) || error.Is(pagestore::ErrVersionMismatch()) ||
      error.Is(pagestore::ErrChecksum())) {
    console::Log("both meta pages are unusable: " + std::string(CommandName) +
                 " --salvage FILE opens it to salvage what its pages hold");
  }
  if (error.Is(pagestore::ErrTimeout())) {
    console::Log("another process holds the file open for writing; " + std::string(kLiveOption) +
                 " reads it without the lock");
  }
  PrintUsage();
}

void ReportUsageError(const Status& error) {
  console::LogError(error.message());
  console::Err("Try '" + std::string(CommandName) + " --help' for more information.\n");
}

Result<std::unique_ptr<explorer::State>> OpenState(const std::string& path,
                                                   explorer::OpenMode mode) {
  explorer::OpenOptions options;
  options.mode = mode;
  return OpenState(path, options);
}

Result<std::unique_ptr<explorer::State>> OpenState(const std::string& path,
                                                   const explorer::OpenOptions& options) {
  auto state = explorer::State::NewState(path, options);
  if (!state.ok()) return state.status();
  (*state)->ReportUndecodableTo(
      [](const codec::Undecodable& u) { console::LogStructuredError(u.message); });
  return state;
}

}  // namespace vorn::shell
