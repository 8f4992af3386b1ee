#include "shell/script.h"

#include <memory>

#include "console/output.h"
#include "console/plain_reader.h"
#include "shell/complete.h"
#include "shell/listing.h"
#include "shell/root.h"
#include "shell/state_command.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

bool IsBlankOrComment(std::string_view line) {
  const std::string_view t = TrimSpace(line);
  return t.empty() || t.front() == '#';
}

// The origin written before an error of one -c command: its text, quoted,
// with what a terminal would act on made visible.
std::string CommandOrigin(std::string_view command) {
  std::string origin = "\"";
  origin += ShownOnErr(command, false);
  origin += "\": ";
  return origin;
}

// The lines of one -f source and the name its errors give.
struct FileLines {
  std::unique_ptr<console::LineReader> owned;
  console::LineReader* reader = nullptr;
  std::string name;  // as errors name it
};

Result<FileLines> OpenScriptFile(const std::string& path) {
  FileLines lines;
  if (path == "-") {
    lines.owned = std::make_unique<console::PlainReader>(0);
    lines.name = "<stdin>";
  } else {
    auto file = console::PlainReader::OpenFile(path);
    if (!file.ok()) return file.status();
    lines.owned = std::move(*file);
    lines.name = ShownOnErr(path, false);
  }
  lines.reader = lines.owned.get();
  return lines;
}

}  // namespace

RunTally RunLines(explorer::State& state, CommandRegistry& registry, console::LineReader& reader,
                  const LoopOptions& options) {
  StateCompleter completer{&state, &registry};
  const console::Completer complete = [&completer](const console::InputDocument& d) {
    return completer.Complete(d);
  };
  RunTally tally;
  for (size_t lineNo = 1;; ++lineNo) {
    // The menu keeps the listings it opened with while the line is typed.
    state.HoldListings(true);
    console::ReadResult r = reader.ReadLine(
        PathPrompt(state.Path(), state.live(), StatePromptMarker(state)) + " ", complete);
    state.HoldListings(false);
    if (r.eof) {
      // Input that cannot be read on is an error naming where, not its end.
      if (Status why = reader.ReadError(); !why.ok()) {
        if (!options.originFile.empty()) {
          console::SetErrorOrigin(options.originFile + ":" + std::to_string(lineNo) + ": ");
        }
        console::LogError(why.message());
        tally.Add(Outcome(why));
      }
      break;
    }
    if (options.skipComments && IsBlankOrComment(r.line)) continue;
    if (!options.originFile.empty()) {
      console::SetErrorOrigin(options.originFile + ":" + std::to_string(lineNo) + ": ");
    }
    const Outcome outcome = ExecuteLine(state, registry, r.line);
    tally.Add(outcome);
    if (outcome.quit() || (outcome.Failed() && options.bail)) break;
  }
  console::SetErrorOrigin("");
  return tally;
}

std::vector<std::string> SplitCommands(std::string_view text) {
  std::vector<std::string> commands;
  std::string current;
  bool quoted = false;
  auto finish = [&] {
    const std::string_view t = TrimSpace(current);
    if (!t.empty()) commands.emplace_back(t);
    current.clear();
  };
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      finish();
    } else {
      current += c;
    }
  }
  finish();
  return commands;
}

RunTally RunScripts(explorer::State& state, CommandRegistry& registry,
                    const std::vector<ScriptSource>& sources, bool bail) {
  RunTally tally;
  for (const ScriptSource& source : sources) {
    if (source.kind == ScriptSource::Kind::kCommands) {
      for (const std::string& command : SplitCommands(source.text)) {
        console::SetErrorOrigin(CommandOrigin(command));
        const Outcome outcome = ExecuteLine(state, registry, command);
        console::SetErrorOrigin("");
        tally.Add(outcome);
        if (outcome.quit() || (outcome.Failed() && bail)) return tally;
      }
      continue;
    }
    auto file = OpenScriptFile(source.text);
    if (!file.ok()) {
      console::LogError(file.status().message());
      tally.Add(Outcome(file.status()));
      if (bail) return tally;
      continue;
    }
    LoopOptions options;
    options.bail = bail;
    options.skipComments = true;
    options.originFile = file->name;
    const RunTally lines = RunLines(state, registry, *file->reader, options);
    tally.Add(lines);
    if (lines.quit || (lines.failed && bail)) return tally;
  }
  return tally;
}

}  // namespace vorn::shell
