// Program entry: one argument, the database path or help or version; or
// --live and the path.
#include <cstdlib>
#include <string>

#include "shell/root.h"
#include "console/platform.h"

#ifdef _WIN32
#include "base/windows_text.h"  // windows.h, which shellapi.h needs first

#include <shellapi.h>

// Argument i as UTF-8: argv holds it in the ANSI code page, which cannot
// spell every file name.
static std::string Argument(int, char**, int i) {
  int n = 0;
  wchar_t** wargv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wargv == nullptr) return "";
  std::string arg = n > i ? vorn::windows::WideToUtf8(wargv[i]) : "";
  ::LocalFree(wargv);
  return arg;
}
#else
static std::string Argument(int argc, char** argv, int i) { return argc > i ? argv[i] : ""; }
#endif

// Run returns when quit is typed or piped input ends (status 0), or with the
// error of a missing argument or of a database that cannot be opened
// (status -1).
int main(int argc, char** argv) {
  vorn::console::platform::ReopenClosedStandardStreams();
  std::string arg = Argument(argc, argv, 1);
  auto mode = vorn::explorer::OpenMode::Locked;
  if (arg == vorn::shell::kLiveOption) {
    mode = vorn::explorer::OpenMode::Live;
    arg = Argument(argc, argv, 2);
  }
  const vorn::Status status = vorn::shell::Run("", arg, mode);
  if (!status.ok()) {
    vorn::shell::ReportRunError(status);
    return -1;
  }
  return 0;
}
