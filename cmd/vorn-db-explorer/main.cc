// Program entry: the command line, the run, and the exit status.
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/vorn-db-explorer/command_line.h"
#include "console/output.h"
#include "console/platform.h"
#include "shell/handlers.h"
#include "shell/root.h"

#ifdef _WIN32
#include "base/windows_text.h"  // windows.h, which shellapi.h needs first

#include <shellapi.h>

// The arguments as UTF-8: argv holds them in the ANSI code page, which
// cannot spell every file name.
static std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wargv == nullptr) return args;
  for (int i = 1; i < n; ++i) args.push_back(vorn::windows::WideToUtf8(wargv[i]));
  ::LocalFree(wargv);
  return args;
}
#else
static std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
#endif

int main(int argc, char** argv) {
  using vorn::cmd::CommandLine;
  vorn::console::platform::ReopenClosedStandardStreams();
  vorn::console::platform::WidenOutputPipe();
  auto line = vorn::cmd::ParseCommandLine(Arguments(argc, argv));
  if (!line.ok()) {
    vorn::shell::ReportUsageError(line.status());
    return vorn::cmd::kExitUsage;
  }
  vorn::console::ChooseColor(line->color);
  vorn::console::SetQuiet(line->quiet);
  if (line->answer == CommandLine::Answer::kUsage || line->answer == CommandLine::Answer::kHelp) {
    vorn::shell::PrintUsage(line->answer == CommandLine::Answer::kHelp
                                ? vorn::shell::UsageStreams::kAllOnOut
                                : vorn::shell::UsageStreams::kSplit);
    return vorn::cmd::kExitSucceeded;
  }
  if (line->answer == CommandLine::Answer::kVersion) {
    vorn::shell::PrintVersion();
    return vorn::cmd::kExitSucceeded;
  }
  vorn::cmd::ApplyEnvironment(*line,
                              [](const char* name) -> const char* { return std::getenv(name); });
  vorn::shell::Invocation& invocation = line->invocation;
  if (invocation.path.empty() && !invocation.scripts.empty() &&
      invocation.open.mode == vorn::explorer::OpenMode::Locked) {
    // Commands and no path: those that need no database (load, help) run.
    const auto outcome = vorn::shell::RunWithoutDatabase(invocation);
    if (!outcome.ok()) vorn::shell::ReportRunError(outcome.status());
    return vorn::cmd::ExitStatusOf(outcome);
  }
  if (invocation.path.empty()) {
    vorn::shell::ReportRunError(vorn::shell::NoPathError(invocation.open.mode));
    return vorn::cmd::kExitNotOpened;
  }
  invocation.open.stillWaiting = vorn::shell::SayStillWaitingForLock;
  const auto outcome = vorn::shell::RunInvocation(invocation);
  if (!outcome.ok()) vorn::shell::ReportRunError(outcome.status());
  return vorn::cmd::ExitStatusOf(outcome);
}
