// The Windows console test: a console, or a pipe named the way Cygwin and
// MSYS terminals name theirs, counts as a console; other pipes and files do
// not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/windows_text.h"
#include "console/color.h"

namespace vorn::console {
namespace {

// Puts `h` in place of standard output for one scope.
class StdoutAs {
 public:
  explicit StdoutAs(HANDLE h) : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, h);
  }
  ~StdoutAs() { ::SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

// The client end of a named pipe \\.\pipe\<name>.
struct NamedPipe {
  explicit NamedPipe(const std::wstring& name) {
    const std::wstring path = L"\\\\.\\pipe\\" + name;
    server = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                nullptr);
    client = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~NamedPipe() {
    ::CloseHandle(client);
    ::CloseHandle(server);
  }
  bool ok() const { return server != INVALID_HANDLE_VALUE && client != INVALID_HANDLE_VALUE; }
  HANDLE server, client;
};

bool ConsoleTestOn(HANDLE h) {
  StdoutAs swap(h);
  return StdoutIsConsole();
}

TEST(WindowsConsoleTest, TerminalPipesByName) {
  const struct {
    const wchar_t* name;
    bool want;
  } cases[] = {
      {L"msys-1888ae32e00d56aa-pty0-to-master", true},
      {L"cygwin-e022582115c10879-pty3-from-master", true},
      {L"msys-1888ae32e00d56aa-tty0-to-master", false},  // no pty part
      {L"vorn-test-msys-pty0", false},                    // pattern not at the start
      {L"cygwin-pty0", false},                            // no "-pty" after the prefix's dash
  };
  for (const auto& c : cases) {
    NamedPipe pipe(c.name);
    ASSERT_TRUE(pipe.ok()) << windows::WideToUtf8(c.name);
    EXPECT_EQ(ConsoleTestOn(pipe.client), c.want) << windows::WideToUtf8(c.name);
  }
}

TEST(WindowsConsoleTest, AnonymousPipesAndFilesAreNoConsole) {
  HANDLE r, w;
  ASSERT_TRUE(::CreatePipe(&r, &w, nullptr, 0));
  EXPECT_FALSE(ConsoleTestOn(w));
  ::CloseHandle(r);
  ::CloseHandle(w);

  const auto path = std::filesystem::temp_directory_path() / "vorn-console-test.txt";
  HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ConsoleTestOn(f));
  ::CloseHandle(f);
}

}  // namespace
}  // namespace vorn::console
