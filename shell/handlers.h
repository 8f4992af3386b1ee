// The command handlers of the shell, the usage and version texts, and the
// build-time version strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/action.h"

namespace vorn::shell {

// The name the program presents itself under in the usage text.
inline constexpr std::string_view CommandName = "vorn-db-explorer";

// Fixed when the program is built (version.cc).
extern const char* const Version;    // v0.1.0-<commit>
extern const char* const BuildDate;  // UTC, "YYYY-MM-DD HH:MM:SS +00:00"
extern const char* const Commit;     // seven hex digits
extern const char* const Branch;

Outcome CdBucket(explorer::State& state, CommandRegistry& registry, std::string_view args);
Outcome NavBackOne(explorer::State& state, CommandRegistry& registry, std::string_view args);
Outcome NavToRoot(explorer::State& state, CommandRegistry& registry, std::string_view args);
Outcome PrintPath(explorer::State& state, CommandRegistry& registry, std::string_view args);
Outcome PrintValue(explorer::State& state, CommandRegistry& registry, std::string_view args);
// A value's text as show writes it, with its line end, on standard error or
// (get --text) standard output.
Status WriteValueLine(explorer::State& state, const std::string& key, bool toOut);
Outcome PrintCurrentCount(explorer::State& state, CommandRegistry& registry, std::string_view args);
Outcome ClearConsole(explorer::State& state, CommandRegistry& registry, std::string_view args);
// help: the table of offered commands; help CMD: that command's detail
// from the command table. An argument that names no command is ignored.
Outcome PrintHelp(explorer::State& state, CommandRegistry& registry, std::string_view args);

// Where the usage text goes: split over both streams as help and a failed
// open write it, or whole on standard output (--help).
enum class UsageStreams { kSplit, kAllOnOut };
void PrintUsage(UsageStreams streams = UsageStreams::kSplit);
void PrintVersion();

}  // namespace vorn::shell
