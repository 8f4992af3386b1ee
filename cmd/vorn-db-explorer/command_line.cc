#include "cmd/vorn-db-explorer/command_line.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <string_view>

#include <cxxopts.hpp>

#include "shell/command_table.h"
#include "shell/nearest.h"
#include "shell/script.h"
#include "shell/state_command.h"

namespace vorn::cmd {

namespace {

constexpr const char* kFormats[] = {"text", "json", "jsonl", "csv", "tsv"};

// Every option: its letter (if any) and long name, and whether a value
// follows it. Values are taken whole: a command may hold commas.
struct OptionSpec {
  const char* names;
  bool takesValue;
};
constexpr OptionSpec kOptions[] = {
    {"c,command", true}, {"f,file", true},     {"bail", false},  {"live", false},
    {"salvage", false},  {"timeout", true},    {"format", true}, {"color", true},
    {"history", true},   {"pager", true},      {"state", true},  {"q,quiet", false},
    {"h,help", false},   {"V,version", false},
};

std::string LongName(const OptionSpec& o) {
  const std::string_view names = o.names;
  return std::string(names.substr(names.find(',') + 1));
}

cxxopts::Options NewOptions() {
  cxxopts::Options options("vorn-db-explorer");
  auto adder = options.add_options();
  for (const OptionSpec& o : kOptions) {
    if (o.takesValue) {
      adder(o.names, "", cxxopts::value<std::string>());
    } else {
      adder(o.names, "");
    }
  }
  adder("positional", "", cxxopts::value<std::vector<std::string>>());
  options.parse_positional({"positional"});
  options.allow_unrecognised_options();
  return options;
}

// "unknown option: --fromat; did you mean --format?" for a long option one
// or two slips away from a real one.
Status UnknownOption(const std::string& arg) {
  std::string message = "unknown option: " + arg;
  if (arg.starts_with("--")) {
    std::vector<std::string> names;
    for (const OptionSpec& o : kOptions) names.push_back(LongName(o));
    const std::string typed = arg.substr(2, arg.find('=') - 2);
    if (auto near = shell::NearestName(typed, names)) message += "; did you mean --" + *near + "?";
  }
  return Status::InvalidArgument(message);
}

// The library's messages put names in typographic quotes; ours are plain.
std::string PlainQuotes(std::string text) {
  for (const std::string_view q : {"\u2018", "\u2019"}) {
    for (size_t at; (at = text.find(q)) != std::string::npos;) text.replace(at, q.size(), "'");
  }
  return text;
}

Result<int64_t> ParseTimeoutNs(const std::string& text) {
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
      seconds < 0 || seconds > 1e9) {
    return Status::InvalidArgument("--timeout wants a number of seconds, not '" + text + "'");
  }
  return static_cast<int64_t>(std::llround(seconds * 1e9));
}

Result<console::ColorChoice> ParseColor(const std::string& text) {
  if (text == "auto") return console::ColorChoice::Auto;
  if (text == "always") return console::ColorChoice::Always;
  if (text == "never") return console::ColorChoice::Never;
  return Status::InvalidArgument("--color wants auto, always or never, not '" + text + "'");
}

Status CheckFormat(const std::string& text) {
  for (const char* f : kFormats) {
    if (text == f) return Status::OK();
  }
  return Status::InvalidArgument("--format wants text, json, jsonl, csv or tsv, not '" + text +
                                 "'");
}

// Whether a run without a database path can go ahead: scripts given, and
// no -c command that needs a database.
bool CanRunWithoutDatabase(const shell::Invocation& inv) {
  if (inv.scripts.empty()) return false;
  for (const shell::ScriptSource& source : inv.scripts) {
    if (source.kind != shell::ScriptSource::Kind::kCommands) continue;
    for (const std::string& command : shell::SplitCommands(source.text)) {
      if (!shell::RunsWithoutDatabase(command)) return false;
    }
  }
  return true;
}

// Applies one parsed option, in command-line order.
Status Apply(const cxxopts::KeyValue& kv, CommandLine& line, std::vector<std::string>& words) {
  shell::Invocation& inv = line.invocation;
  const std::string& key = kv.key();
  if (key == "positional") {
    words.push_back(kv.value());
  } else if (key == "command") {
    inv.scripts.push_back({shell::ScriptSource::Kind::kCommands, kv.value()});
  } else if (key == "file") {
    inv.scripts.push_back({shell::ScriptSource::Kind::kFile, kv.value()});
  } else if (key == "bail") {
    inv.bail = true;
  } else if (key == "live") {
    if (inv.open.mode == explorer::OpenMode::Salvage)
      return Status::InvalidArgument("--live and --salvage exclude each other");
    inv.open.mode = explorer::OpenMode::Live;
  } else if (key == "salvage") {
    if (inv.open.mode == explorer::OpenMode::Live)
      return Status::InvalidArgument("--live and --salvage exclude each other");
    inv.open.mode = explorer::OpenMode::Salvage;
  } else if (key == "timeout") {
    auto ns = ParseTimeoutNs(kv.value());
    if (!ns.ok()) return ns.status();
    inv.open.lockTimeoutNs = *ns;
  } else if (key == "format") {
    if (Status s = CheckFormat(kv.value()); !s.ok()) return s;
    inv.format = kv.value();
  } else if (key == "color") {
    auto color = ParseColor(kv.value());
    if (!color.ok()) return color.status();
    line.color = *color;
  } else if (key == "pager") {
    const std::optional<console::PagerMode> mode = console::ParsePagerMode(kv.value());
    if (!mode) {
      return Status::InvalidArgument("--pager wants on, off or auto, not '" + kv.value() + "'");
    }
    inv.pager = *mode;
  } else if (key == "state") {
    auto which = shell::ParseStateName(kv.value());
    if (!which.ok())
      return Status::InvalidArgument("--state wants newest or previous, not '" + kv.value() + "'");
    inv.state = *which;
  } else if (key == "history") {
    inv.historyFile = kv.value();
  } else if (key == "quiet") {
    line.quiet = true;
  } else if (key == "help") {
    line.answer = CommandLine::Answer::kHelp;
  } else if (key == "version") {
    if (line.answer != CommandLine::Answer::kHelp) line.answer = CommandLine::Answer::kVersion;
  }
  return Status::OK();
}

}  // namespace

Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"vorn-db-explorer"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  cxxopts::Options options = NewOptions();
  CommandLine line;
  std::vector<std::string> words;
  bool optionGiven = false;
  try {
    const cxxopts::ParseResult parsed = options.parse(static_cast<int>(argv.size()), argv.data());
    if (!parsed.unmatched().empty()) {
      return UnknownOption(parsed.unmatched().front());
    }
    for (const cxxopts::KeyValue& kv : parsed.arguments()) {
      if (Status s = Apply(kv, line, words); !s.ok()) return s;
      optionGiven = optionGiven || kv.key() != "positional";
    }
  } catch (const std::exception& e) {
    return Status::InvalidArgument(PlainQuotes(e.what()));
  }
  if (words.size() > 1) return Status::InvalidArgument("unexpected argument: " + words[1]);
  if (line.answer != CommandLine::Answer::kRun) return line;
  const std::string path = words.empty() ? "" : words.front();
  // The two words keep their meaning as the first argument, not beside --live.
  if (line.invocation.open.mode == explorer::OpenMode::Locked) {
    if (path == "help") line.answer = CommandLine::Answer::kUsage;
    if (path == "version") line.answer = CommandLine::Answer::kVersion;
  }
  // Options without a path are a command line to correct; no argument at
  // all (or an empty one) keeps its error and usage text.
  if (path.empty() && line.invocation.open.mode == explorer::OpenMode::Live) {
    return shell::NoPathError(explorer::OpenMode::Live);
  }
  if (path.empty() && line.invocation.open.mode == explorer::OpenMode::Salvage) {
    return Status::InvalidArgument("no path supplied after --salvage");
  }
  // Without a path, -c commands run when none needs a database (load,
  // help); the lines of -f files are read only when they run, and those
  // that need one fail then.
  if (path.empty() && optionGiven && !CanRunWithoutDatabase(line.invocation))
    return Status::InvalidArgument("no database path given");
  line.invocation.path = path;
  return line;
}

void ApplyEnvironment(CommandLine& line, const char* (*getenv)(const char*)) {
  shell::Invocation& inv = line.invocation;
  if (!inv.historyFile.empty()) return;
  if (const char* file = getenv("VORN_HISTORY")) inv.historyFile = file;
}

int ExitStatusOf(const Result<shell::RunOutcome>& outcome) {
  if (!outcome.ok()) return kExitNotOpened;
  switch (*outcome) {
    case shell::RunOutcome::kSucceeded:
      return kExitSucceeded;
    case shell::RunOutcome::kDifferencesFound:
      return kExitDifferences;
    case shell::RunOutcome::kCommandFailed:
      break;
  }
  return kExitCommandFailed;
}

}  // namespace vorn::cmd
