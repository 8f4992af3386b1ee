// Program entry: one argument, the database path or help or version.
#include <cstdlib>
#include <string>

#include "shell/handlers.h"
#include "shell/root.h"
#include "console/output.h"
#include "console/platform.h"

#ifdef _WIN32
#include "base/windows_text.h"  // windows.h, which shellapi.h needs first

#include <shellapi.h>

// The argument as UTF-8: argv holds it in the ANSI code page, which cannot
// spell every file name.
static std::string FirstArgument(int, char**) {
  int n = 0;
  wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wargv == nullptr) return "";
  std::string arg = n > 1 ? vorn::windows::WideToUtf8(wargv[1]) : "";
  ::LocalFree(wargv);
  return arg;
}
#else
static std::string FirstArgument(int argc, char** argv) { return argc > 1 ? argv[1] : ""; }
#endif

// Run returns when quit is typed or piped input ends (status 0), or with the
// error of a missing argument or of a database that cannot be opened
// (status -1).
int main(int argc, char** argv) {
  vorn::console::platform::ReopenClosedStandardStreams();
  const std::string arg = FirstArgument(argc, argv);
  const vorn::Status status = vorn::shell::Run("", arg);
  if (!status.ok()) {
    vorn::console::Log("Error: " + status.message());
    vorn::shell::PrintUsage();
    return -1;
  }
  return 0;
}
