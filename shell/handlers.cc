#include "shell/handlers.h"

#include "shell/command_table.h"
#include "shell/listing.h"
#include "shell/key_args.h"
#include "shell/rows.h"
#include "shell/text.h"
#include "console/ansi.h"
#include "console/display_text.h"
#include "console/output.h"
#include "console/table.h"

namespace vorn::shell {

namespace {

// pwd's text: the path on standard error.
void PathTextLayout(const Record& r) {
  console::Err(ShownOnErr(PathText(*FieldNamed(r, "path")->path), true) + "\n");
}

// count's text: "Count: N" between empty lines.
void CountTextLayout(const Record& r) {
  console::Err("\n");
  console::Out("Count: " + std::to_string(FieldNamed(r, "count")->i) + "\n");
  console::Err("\n");
}

}  // namespace

Outcome CdBucket(explorer::State& state, CommandRegistry&, std::string_view args) {
  const KeyArg name = ParseKeyArgument(args);
  // A key given by its bytes is always a key, "2e2e" a bucket named "..".
  if (name.key == ".." && !name.byBytes) return state.Back();
  return state.Enter(name.key);
}

Outcome NavBackOne(explorer::State& state, CommandRegistry&, std::string_view) {
  return state.Back();
}

Outcome NavToRoot(explorer::State& state, CommandRegistry&, std::string_view) {
  state.ToRoot();
  return Status::OK();
}

Outcome PrintPath(explorer::State& state, CommandRegistry& registry, std::string_view) {
  const Record r = {machine::Label("command", "pwd"), machine::Path("path", state.Path())};
  Present(registry.session.format, r, PathTextLayout);
  return Outcome();
}

Outcome PrintCurrentCount(explorer::State& state, CommandRegistry& registry, std::string_view) {
  auto count = state.CurrentBucketKeyCount();
  if (!count.ok()) return count.status();
  const Record r = {machine::Label("command", "count"), machine::Path("path", state.Path()),
                    machine::Int("count", *count)};
  Present(registry.session.format, r, CountTextLayout);
  return Outcome();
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
  console::Out("'" + std::string(CommandName) +
               "' is an interactive shell for exploring Vorn Controller database files\n");
  err("\nUsage: \n");
  console::Out("\t" + std::string(CommandName) + " [help|version|<ctrl.db>]\n");
  console::Out("\t" + std::string(CommandName) + " --live <ctrl.db>\n");
  console::Out("\t" + std::string(CommandName) + " [options] <ctrl.db> [-c CMD]... [-f FILE]...\n");
  console::Out(
      "Options:\n"
      "  -c, --command CMD   run CMD (several separated by ';') and end; repeatable\n"
      "  -f, --file FILE     run the lines of FILE ('-': standard input) and end\n"
      "      --bail          end at the first command that fails (status 1)\n"
      "      --live          read beside a running controller, without the lock\n"
      "      --salvage       open a file whose meta pages are both unusable (salvage)\n"
      "      --timeout SECS  wait at most SECS for the lock (default 10; 0: no wait)\n"
      "      --format FMT    text, json, jsonl, csv or tsv\n"
      "      --color WHEN    auto, always or never\n"
      "      --history FILE  keep the lines typed at the prompt in FILE (or $VORN_HISTORY)\n"
      "      --pager WHEN    page long output: on, off or auto (default off)\n"
      "      --state STATE   read the newest committed state or the previous one\n"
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
