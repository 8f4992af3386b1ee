#include "shell/handlers.h"

#include "shell/command_table.h"
#include "shell/listing.h"
#include "shell/machine_commands.h"
#include "shell/text.h"
#include "console/ansi.h"
#include "console/display_text.h"
#include "console/output.h"
#include "console/table.h"

namespace vorn::shell {

std::string CommandName = "vorn-db-explorer";

namespace {

// A listing in the format in force; a key range is read by seeking.
Status ListIn(explorer::State& state, OutputFormat format, std::string_view command,
              std::string_view args, int64_t skip, int64_t limit) {
  Result<explorer::State::KeyRange> range = ParseListRange(args);
  if (!range.ok()) return range.status();
  if (format != OutputFormat::Text) return ListMachine(state, format, command, *range, skip, limit);
  if (!IsWholeBucket(*range)) return ListRangeText(state, *range, skip, limit);
  return ListCurrentBucketWithLimits(state, skip, limit);
}

}  // namespace

Outcome ListCurrentBucket(explorer::State& state, CommandRegistry& registry,
                          std::string_view args) {
  const ListOptions opts = ParseListOptions(args);
  return ListIn(state, registry.session.format, "list", args, opts.skip, opts.limit);
}

Outcome ListCurrentBucketAll(explorer::State& state, CommandRegistry& registry,
                             std::string_view args) {
  return ListIn(state, registry.session.format, "list-all", args, 0, -1);
}

Status ListCurrentBucketWithLimits(explorer::State& state, int64_t skip, int64_t limit) {
  // The entries come first, so that anything decoding them writes precedes
  // the listing.
  auto entries = state.ListEntries();
  if (!entries.ok()) return entries.status();
  PrintListing(**entries, skip, limit);
  return Status::OK();
}

Outcome CdBucket(explorer::State& state, CommandRegistry&, std::string_view args) {
  const std::string name = KeyArgument(args);
  if (name == "..") return state.Back();
  return state.Enter(name);
}

Outcome NavBackOne(explorer::State& state, CommandRegistry&, std::string_view) {
  return state.Back();
}

Outcome NavToRoot(explorer::State& state, CommandRegistry&, std::string_view) {
  state.ToRoot();
  return Status::OK();
}

Outcome PrintPath(explorer::State& state, CommandRegistry& registry, std::string_view) {
  if (registry.session.format != OutputFormat::Text)
    return PathMachine(state, registry.session.format);
  console::Err(ShownOnErr(PathText(state.Path()), true) + "\n");
  return Status::OK();
}

Outcome PrintValue(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  const std::string key = KeyArgument(args);
  if (registry.session.format != OutputFormat::Text)
    return ShowMachine(state, registry.session.format, key);
  return WriteValueLine(state, key, false);
}

Status WriteValueLine(explorer::State& state, const std::string& key, bool toOut) {
  // A large value goes out in pieces as it is read, never held whole. The
  // last piece waits for the line end, so a value of one piece is written
  // with it in one write, as every other line is.
  const bool terminal = toOut ? console::OutIsTerminal() : console::ErrIsTerminal();
  const auto write = toOut ? console::Out : console::Err;
  console::TerminalSafePieces safe(true);
  std::string last;
  Status st = state.WriteValue(key, [&](std::string_view piece) {
    if (!last.empty()) write(last);
    // One buffer for every piece: a value of gigabytes passes through the
    // memory of one piece.
    if (terminal) {
      last = safe.Take(piece);
    } else {
      last.assign(piece.data(), piece.size());
    }
  });
  // Part of a large value may be out when a live store moved on under it:
  // its line is ended before the error.
  if (!st.ok() && last.empty()) return st;
  write(last + safe.Finish() + "\n");
  return st;
}

Outcome PrintCurrentCount(explorer::State& state, CommandRegistry& registry, std::string_view) {
  if (registry.session.format != OutputFormat::Text)
    return CountMachine(state, registry.session.format);
  auto count = state.CurrentBucketKeyCount();
  if (!count.ok()) return count.status();
  console::Err("\n");
  console::Out("Count: " + std::to_string(*count) + "\n");
  console::Err("\n");
  return Status::OK();
}

Outcome ClearConsole(explorer::State&, CommandRegistry&, std::string_view) {
  console::Out(std::string(console::ansi::kClearScreen));
  return Status::OK();
}

Outcome PrintHelp(explorer::State&, CommandRegistry& registry, std::string_view args) {
  // An argument that names no command is ignored, as it always was: the
  // table then shows what there is.
  if (const CommandRow* row = FindCommandRow(TrimSpace(args)); row != nullptr) {
    PrintCommandHelp(*row);
    return Status::OK();
  }
  // Never coloured: no formatters are set.
  console::Table table({"command", "description"});
  for (const std::string& text : registry.CommandTexts) {
    const Action& action = registry.CommandTextToAction.at(text);
    if (action.IsSuggested) table.AddRow({action.Text, action.Description});
  }
  table.Print();
  return Status::OK();
}

void PrintUsage(UsageStreams streams) {
  // The lines of each stream, written in order; --help sends all of them to
  // standard output, so that it pipes into a pager whole.
  const bool split = streams == UsageStreams::kSplit;
  auto err = [split](const std::string& text) { split ? console::Err(text) : console::Out(text); };
  err("\n");
  console::Out("'" + CommandName +
               "' is an interactive shell for exploring Vorn Controller database files\n");
  err("\nUsage: \n");
  console::Out("\t" + CommandName + " [help|version|<ctrl.db>]\n");
  console::Out("\t" + CommandName + " --live <ctrl.db>\n");
  console::Out("\t" + CommandName + " [options] <ctrl.db> [-c CMD]... [-f FILE]...\n");
  console::Out(
      "Options:\n"
      "  -c, --command CMD   run CMD (several separated by ';') and end; repeatable\n"
      "  -f, --file FILE     run the lines of FILE ('-': standard input) and end\n"
      "      --bail          end at the first command that fails (status 1)\n"
      "      --live          read beside a running controller, without the lock\n"
      "      --timeout SECS  wait at most SECS for the lock (default 10; 0: no wait)\n"
      "      --format FMT    text, json, jsonl, csv or tsv\n"
      "      --color WHEN    auto, always or never\n"
      "      --history FILE  keep the lines typed at the prompt in FILE (or $VORN_HISTORY)\n"
      "      --pager WHEN    page long output: on, off or auto (default off)\n"
      "  -q, --quiet         leave out every log line but the errors\n"
      "  -h, --help          this text;  -V, --version  the version\n");
  err("\n");
}

void PrintVersion() {
  console::Err("\n");
  console::Out(std::string("Version: ") + Version + "\nBuildDate: " + BuildDate +
               "\nCommit: " + Commit + "\nBranch: " + Branch + "\n");
  console::Err("\n");
}

}  // namespace vorn::shell
