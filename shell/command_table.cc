#include "shell/command_table.h"

#include <algorithm>
#include <string>

#include "console/output.h"
#include "shell/backup.h"
#include "shell/check.h"
#include "shell/commands.h"
#include "shell/diff.h"
#include "shell/watch.h"
#include "shell/export.h"
#include "shell/find.h"
#include "shell/handlers.h"
#include "shell/meta_command.h"
#include "shell/page_command.h"
#include "shell/list.h"
#include "shell/format_command.h"
#include "shell/get.h"
#include "shell/pager_command.h"
#include "shell/load.h"
#include "shell/pages_command.h"
#include "shell/state_command.h"
#include "shell/root.h"
#include "shell/salvage.h"
#include "shell/space.h"
#include "shell/stats_reports.h"
#include "shell/tree.h"

namespace vorn::shell {

namespace {

using AC = ArgumentCompletion;

constexpr OptionHelp kKeyHex{"--key-hex HEX", "give the key by its bytes, as hex digits"};
constexpr OptionHelp kPrefix{"--prefix P", "only the keys that begin with P"};
constexpr OptionHelp kFrom{"--from K", "only the keys from K on"};
constexpr OptionHelp kTo{"--to K", "only the keys up to and including K"};

// Built on first use: the records are globals of another file, so the
// table holds their addresses, never copies made before they exist.
std::vector<CommandRow> BuildTable() {
  return {
      {&CmdQuit, Quit, AC::kNone, {"quit", {}, "quit"}},
      {&CmdList,
       ListCurrentBucket,
       AC::kOwn,
       {"list [--skip <n>] [--limit <n>] [--prefix P | --from K [--to K]]",
        {{"--skip <n>", "skips n keys"},
         {"--limit <n>", "limits the results n keys (-1=no limit)"},
         kPrefix,
         kFrom,
         kTo,
         {"--key-hex HEX", "after --prefix, --from or --to: the key by its bytes"}},
        "ls --prefix net --limit 5"}},
      {&CmdListAll,
       ListCurrentBucketAll,
       AC::kOwn,
       {"list-all [--prefix P | --from K [--to K]]", {kPrefix, kFrom, kTo}, "la"}},
      {&CmdCd, CdBucket, AC::kBucketNames, {"cd NAME | cd ..", {kKeyHex}, "cd networks"}},
      {&CmdCount, PrintCurrentCount, AC::kNone, {"count", {}, "count"}},
      {&CmdBack, NavBackOne, AC::kNone, {"back", {}, "back"}},
      {&CmdRoot, NavToRoot, AC::kNone, {"root", {}, "root"}},
      {&CmdPwd, PrintPath, AC::kNone, {"pwd", {}, "pwd"}},
      {&CmdStatsBucket, PrintBucketStats, AC::kNone, {"stats-bucket", {}, "stats-bucket"}},
      {&CmdStatsDb, PrintDbStats, AC::kNone, {"stats-db", {}, "stats-db"}},
      {&CmdClear, ClearConsole, AC::kNone, {"clear", {}, "clear"}},
      {&CmdShow, PrintValue, AC::kKeyNames, {"show KEY", {kKeyHex}, "show creationTime"}},
      {&CmdHelp, PrintHelp, AC::kOwn, {"help [COMMAND]", {}, "help find"}},
      {&CmdFind,
       FindText,
       AC::kOwn,
       {"find [--keys | --values] [--limit N] TEXT",
        {{"--keys", "search key names only"},
         {"--values", "search value texts only"},
         {"--limit N", "stop after N hits (default 100; 0: no limit)"}},
        "find --keys --limit 5 net"}},
      {&CmdTree,
       PrintTree,
       AC::kNone,
       {"tree [DEPTH]", {{"DEPTH", "levels shown below here (default 2; 0: all)"}}, "tree 0"}},
      {&CmdCheck,
       CheckFile,
       AC::kOwn,
       {"check [--state newest|previous]",
        {{"--state S", "check that committed state (default: the one chosen)"}},
        "check --state previous"}},
      {&CmdBackup,
       BackupDatabase,
       AC::kFileNames,
       {"backup [--force] [--compact] [--state newest|previous] FILE",
        {{"--force", "replace an existing FILE"},
         {"--compact", "lay the copy out afresh, every tree packed"},
         {"--state S", "copy that committed state, named by both meta pages of the copy"}},
        "backup /tmp/ctrl-copy.db"},
       true},
      {&CmdExport,
       ExportSubtree,
       AC::kFileNames,
       {"export [FILE] [--format json|jsonl|csv|tsv] [--force]",
        {{"FILE", "where to write (default: standard output)"},
         {"--format FMT", "the layout (default: the format in force, json for text)"},
         {"--force", "replace an existing FILE"}},
        "export nets.jsonl --format jsonl"},
       true},
      {&CmdSalvage,
       SalvageSubtree,
       AC::kFileNames,
       {"salvage [FILE] [--format json|jsonl|csv|tsv] [--db NEWFILE] [--free] [--force]",
        {{"FILE", "where to write the records (default: standard output)"},
         {"--format FMT", "the layout (default: the format in force, json for text)"},
         {"--db NEWFILE", "write a new, sound database file instead of records"},
         {"--free", "also the free pages' older data, under lost+found"},
         {"--force", "replace an existing FILE or NEWFILE"}},
        "salvage --db /tmp/ctrl-saved.db"},
       true,
       false,
       true},
      {&CmdLoad,
       LoadRecords,
       AC::kFileNames,
       {"load RECORDS NEWFILE [--format json|jsonl|csv|tsv] [--force]",
        {{"RECORDS", "records as export or salvage writes them"},
         {"--format FMT", "their layout (default: found from the content)"},
         {"--force", "replace an existing NEWFILE"}},
        "load /tmp/ctrl-fixed.jsonl /tmp/ctrl-new.db"},
       true,
       true},
      {&CmdFormat,
       SetFormat,
       AC::kOwn,
       {"format [text|json|jsonl|csv|tsv]",
        {{"text", "tables for a person (the default)"},
         {"json", "one JSON document per command"},
         {"jsonl", "JSON Lines: one object per row"},
         {"csv", "comma-separated values (RFC 4180)"},
         {"tsv", "tab-separated values"}},
        "format json"}},
      {&CmdGet,
       GetPayload,
       AC::kOwn,
       {"get [--hex | --text] KEY",
        {{"--hex", "write the bytes as hex text"},
         {"--text", "the value as show shows it (nil when missing), with a line end"},
         kKeyHex},
        "get --hex cert"}},
      {&CmdPager,
       SetPager,
       AC::kOwn,
       {"pager [on|off|auto]",
        {{"on", "page the output of every command"},
         {"off", "write output straight to the terminal (the default)"},
         {"auto", "page output longer than the screen"}},
        "pager auto"}},
      {&CmdDiff,
       DiffDatabases,
       AC::kFileNames,
       {"diff OTHER | --previous [--keys-only] [--limit N]",
        {{"OTHER", "the older file, compared at the same bucket path"},
         {"--keys-only", "leave the values out of the rows"},
         {"--limit N", "stop after N differences (0: no limit)"},
         {"--previous", "the state before the last commit instead: what it changed"}},
        "diff ctrl-yesterday.db --keys-only"}},
      {&CmdWatch,
       WatchCommits,
       AC::kOwn,
       {"watch [--count N] [--interval MS]",
        {{"--count N", "stop after N commits"},
         {"--interval MS", "look for a new commit this often (default 100)"}},
        "watch --count 1"}},
      {&CmdSpace,
       PrintSpace,
       AC::kOwn,
       {"space [--limit N] [--all]",
        {{"--limit N", "at most N buckets (default 20; 0 or below: all)"},
         {"--all", "every bucket below here"}},
        "space --limit 5"}},
      // Both read what the pages hold, no state: they run on a file opened
      // with --salvage too.
      {&CmdMeta, PrintMetaPages, AC::kNone, {"meta", {}, "meta"}, false, false, true},
      {&CmdState,
       ChooseStoreState,
       AC::kOwn,
       {"state [newest|previous]",
        {{"newest", "read the state the newest meta page names (the default)"},
         {"previous", "read the state before the last commit"}},
        "state previous"}},
      {&CmdPages,
       ListPages,
       AC::kOwn,
       {"pages [--kind K] [--from ID] [--limit N] [--problems]",
        {{"--kind K", "only pages of kind K: meta freelist branch leaf overflow unknown"},
         {"--from ID", "from page ID on"},
         {"--limit N", "at most N rows (0: all)"},
         {"--problems", "only pages with a problem or an unusual use"}},
        "pages --problems"}},
      {&CmdPage,
       PrintPage,
       AC::kOwn,
       {"page N [ITEM] [--hex] [--redact]",
        {{"ITEM", "element ITEM whole, its value unabridged"},
         {"--hex", "the page's bytes, overflow included, as offset, hex and text"},
         {"--redact", "every value replaced by its type and length; keys stay"}},
        "page 3 --redact"},
       false,
       false,
       true},
  };
}

// One entry of a row's options as completion sees it: a flag ("--limit",
// its value "N" after it), a word the argument may be ("json"), or a
// placeholder for what the user writes ("FILE"), which is not offered.
struct OptionWords {
  std::string_view flag;     // "--limit"; empty for the other two
  std::string_view value;    // "N", "<n>", "HEX"; empty for a flag alone
  std::string_view literal;  // "json"
};

OptionWords WordsOf(const OptionHelp& o) {
  const std::string_view name = o.name;
  const size_t sp = name.find(' ');
  const std::string_view first = name.substr(0, sp);
  const std::string_view value = sp == std::string_view::npos ? "" : name.substr(sp + 1);
  if (first.starts_with("-")) return {first, value, {}};
  const bool lower = std::all_of(first.begin(), first.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  return {{}, {}, lower && value.empty() ? first : std::string_view()};
}

// What is offered right after a flag that takes a value: a placeholder for
// a number, the machine formats of the format command's row for FMT, and
// nothing for values the user makes up (a key, a file).
std::vector<console::Suggestion> ValueSuggestion(std::string_view value) {
  if (value == "N" || value == "<n>") return {{"<n>", "an integer"}};
  if (value == "MS") return {{"<ms>", "milliseconds"}};
  std::vector<console::Suggestion> formats;
  if (const CommandRow* format = value == "FMT" ? FindCommandRow("format") : nullptr) {
    for (const OptionHelp& o : format->help.options) {
      if (o.name != "text") formats.push_back({std::string(o.name), std::string(o.meaning)});
    }
  }
  return formats;
}

// Whether word stands on the line as a word of its own.
bool HasWord(std::string_view text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || text[at - 1] == ' ') && (end == text.size() || text[end] == ' ')) return true;
  }
  return false;
}

// Column width of the option names, with two spaces after the longest.
size_t OptionColumn(const std::vector<OptionHelp>& options) {
  size_t width = 0;
  for (const OptionHelp& o : options) width = std::max(width, o.name.size());
  return width + 2;
}

std::string JoinAliases(const Command& cmd) {
  if (cmd.Aliases.empty()) return "none";
  std::string out;
  for (const std::string& a : cmd.Aliases) out += (out.empty() ? "" : ", ") + a;
  return out;
}

}  // namespace

const std::vector<CommandRow>& CommandTable() {
  static const std::vector<CommandRow> table = BuildTable();
  return table;
}

const CommandRow* FindCommandRow(std::string_view text) {
  for (const CommandRow& row : CommandTable()) {
    if (row.record->Matches(text)) return &row;
  }
  return nullptr;
}

std::string_view OptionValue(const CommandRow& row, std::string_view option) {
  for (const OptionHelp& o : row.help.options) {
    if (o.name.starts_with(option) && o.name.substr(option.size()).starts_with(' ')) {
      const std::string_view value = o.name.substr(option.size() + 1);
      return value.substr(0, value.find_first_of(" ,"));
    }
  }
  return {};
}

namespace {

Outcome NeedsDatabase(explorer::State&, CommandRegistry&, std::string_view) {
  return Status::InvalidArgument("this command needs a database: give the file's path");
}

// load, and the commands that only read or change the run's settings.
bool NeedsNoDatabase(const CommandRow& row) {
  return row.needsNoDatabase || row.record == &CmdHelp || row.record == &CmdQuit ||
         row.record == &CmdFormat || row.record == &CmdPager;
}

}  // namespace

bool RunsWithoutDatabase(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return true;
  const std::string_view rest = line.substr(start);
  const CommandRow* row = FindCommandRow(rest.substr(0, rest.find_first_of(" \t")));
  return row != nullptr && NeedsNoDatabase(*row);
}

CommandRegistry RegistryWithoutDatabase(const std::vector<CommandRow>& table) {
  CommandRegistry registry = NewCommandRegistry();
  for (const CommandRow& row : table) {
    registry.Add(*row.record, NeedsNoDatabase(row) ? row.handler : &NeedsDatabase, row.completes);
  }
  return registry;
}

namespace {

Outcome NeedsState(explorer::State&, CommandRegistry&, std::string_view) {
  return Status::InvalidArgument(
      "this command needs a state, and the file's meta pages name none (opened with --salvage): "
      "salvage runs");
}

}  // namespace

CommandRegistry RegistryWithoutState(const std::vector<CommandRow>& table) {
  CommandRegistry registry = NewCommandRegistry();
  for (const CommandRow& row : table) {
    const bool runs = row.runsWithoutState || row.needsNoDatabase || row.record == &CmdHelp ||
                      row.record == &CmdQuit || row.record == &CmdFormat ||
                      row.record == &CmdPager || row.record == &CmdPwd || row.record == &CmdClear;
    registry.Add(*row.record, runs ? row.handler : &NeedsState, row.completes);
  }
  return registry;
}

CommandRegistry RegistryOf(const std::vector<CommandRow>& table) {
  CommandRegistry registry = NewCommandRegistry();
  for (const CommandRow& row : table) registry.Add(*row.record, row.handler, row.completes);
  return registry;
}

console::SuggestionList OptionSuggestions(const CommandRow& row, std::string_view text) {
  const std::string_view prev = WordBeforeLastSpace(text);
  for (const OptionHelp& o : row.help.options) {
    const OptionWords w = WordsOf(o);
    if (!w.flag.empty() && !w.value.empty() && prev.size() == w.flag.size() + 1 &&
        prev.substr(1) == w.flag) {
      return console::SuggestionList(ValueSuggestion(w.value));
    }
  }
  // A word to choose is offered until one is chosen.
  bool chosen = false;
  for (const OptionHelp& o : row.help.options) {
    const OptionWords w = WordsOf(o);
    chosen = chosen || (!w.literal.empty() && HasWord(text.substr(text.find(' ') + 1), w.literal));
  }
  std::vector<console::Suggestion> out;
  for (const OptionHelp& o : row.help.options) {
    const OptionWords w = WordsOf(o);
    if (!w.flag.empty() && text.find(w.flag) == std::string_view::npos) {
      out.push_back({std::string(w.flag), std::string(o.name) + " " + std::string(o.meaning)});
    } else if (!w.literal.empty() && !chosen) {
      out.push_back({std::string(w.literal), std::string(o.meaning)});
    }
  }
  return console::SuggestionList(std::move(out));
}

console::SuggestionList RowOptionSuggester(explorer::State&, const console::InputDocument& d) {
  const size_t sp = d.Text.find(' ');
  if (sp == std::string::npos) return {};
  const CommandRow* row = FindCommandRow(std::string_view(d.Text).substr(0, sp));
  return row == nullptr ? console::SuggestionList() : OptionSuggestions(*row, d.Text);
}

console::SuggestionList HelpSuggester(explorer::State&, const console::InputDocument& d) {
  // One argument: once it is followed by a space there is nothing to offer.
  const std::string_view text = d.Text;
  const std::string_view arg = text.substr(std::min(text.find(' '), text.size()));
  if (arg.find_first_not_of(' ') != std::string_view::npos &&
      arg.find(' ', arg.find_first_not_of(' ')) != std::string_view::npos) {
    return {};
  }
  std::vector<console::Suggestion> names;
  for (const CommandRow& row : CommandTable()) {
    names.push_back({row.record->Text, row.record->Description});
  }
  std::sort(
      names.begin(), names.end(),
      [](const console::Suggestion& a, const console::Suggestion& b) { return a.Text < b.Text; });
  return console::SuggestionList(std::move(names));
}

void PrintCommandHelp(const CommandRow& row) {
  const Command& cmd = *row.record;
  std::string out = "Usage:    " + std::string(row.help.syntax) + "\n";
  out += "          " + cmd.Description + "\n";
  out += "Aliases:  " + JoinAliases(cmd) + "\n";
  if (row.help.options.empty()) {
    out += "Options:  none\n";
  } else {
    out += "Options:\n";
    const size_t column = OptionColumn(row.help.options);
    for (const OptionHelp& o : row.help.options) {
      out += "  " + std::string(o.name) + std::string(column - o.name.size(), ' ') +
             std::string(o.meaning) + "\n";
    }
  }
  out += "Example:  " + std::string(row.help.example) + "\n";
  console::Out(out);
}

}  // namespace vorn::shell
