// The Windows console test: a console, or a pipe named the way Cygwin and
// MSYS terminals name theirs, counts as a console; other pipes and files do
// not.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/windows_text.h"
#include "console/color.h"
#include "console/platform.h"
#include "console/keys.h"
#include "console/line_editor.h"
#include "console/windows_input.h"
#include "tests/console/fake_terminal.h"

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
  return platform::StdoutIsConsole();
}

TEST(WindowsConsoleTest, TerminalPipesByName) {
  const struct {
    const wchar_t* name;
    bool want;
  } cases[] = {
      {L"msys-1888ae32e00d56aa-pty0-to-master", true},
      {L"cygwin-e022582115c10879-pty3-from-master", true},
      {L"msys-1888ae32e00d56aa-tty0-to-master", false},  // no pty part
      {L"vorn-test-msys-pty0", false},                   // pattern not at the start
      {L"cygwin-pty0", false},                           // no "-pty" after the prefix's dash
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

INPUT_RECORD KeyEvent(wchar_t c, bool down = true, WORD repeat = 1, WORD vk = 0) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = repeat;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.uChar.UnicodeChar = c;
  return r;
}

// Console input in virtual-terminal mode becomes the bytes a POSIX terminal
// sends, so the one key decoder (and the one editor) serves both.
TEST(WindowsInputTest, KeyEventsBecomeTheBytesATerminalSends) {
  WindowsInputDecoder decoder;
  std::string bytes;
  INPUT_RECORD resize{};
  resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
  const INPUT_RECORD first[] = {
      KeyEvent(L'a'),   KeyEvent(L'a', false),  // the release adds nothing
      KeyEvent(0x65E5),                         // a wide character
      resize,
      KeyEvent(0xD83D),  // an emoji's first half ends the read
  };
  decoder.Feed(first, std::size(first), bytes);
  EXPECT_EQ(bytes, "a\xe6\x97\xa5");
  EXPECT_TRUE(decoder.TakeResize());
  EXPECT_FALSE(decoder.TakeResize());
  const INPUT_RECORD second[] = {
      KeyEvent(0xDE00),  // ... its second half the next
      KeyEvent(0x12),    // Ctrl-R
      KeyEvent(0x1B),
      KeyEvent(L'd'),  // Alt-D
      KeyEvent(0x1B),
      KeyEvent(L'['),
      KeyEvent(L'6'),
      KeyEvent(L'~'),                     // PgDn
      KeyEvent(L'x', true, 2),            // a held key repeats
      KeyEvent(0xE9, false, 1, VK_MENU),  // Alt + numpad digits: on release
  };
  decoder.Feed(second, std::size(second), bytes);
  const KeyCode want[] = {KeyCode::kText,  KeyCode::kText, KeyCode::kText,
                          KeyCode::kCtrlR, KeyCode::kAltD, KeyCode::kPageDown,
                          KeyCode::kText,  KeyCode::kText, KeyCode::kText};
  std::string_view rest = bytes;
  for (KeyCode code : want) {
    ASSERT_FALSE(rest.empty());
    const Decoded d = DecodeKey(rest, true);
    EXPECT_EQ(d.key.code, code) << ::testing::PrintToString(std::string(rest));
    rest.remove_prefix(d.consumed);
  }
  EXPECT_TRUE(rest.empty());
  EXPECT_NE(bytes.find("\xf0\x9f\x98\x80"), std::string::npos);  // the emoji whole
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "xx\xc3\xa9");
}

// A paste into the console: without bracketing (the classic console) each
// line break comes as CR and LF key events, which must make one Enter per
// line, also when a read ends between the two; bracketed (a terminal that
// marks pastes) the markers pass through. The editor then runs the lines
// one by one either way.
TEST(WindowsInputTest, APasteRunsLineByLineInTheEditor) {
  const auto events = [](std::wstring_view text) {
    std::vector<INPUT_RECORD> out;
    for (wchar_t c : text) {
      out.push_back(KeyEvent(c));
      out.push_back(KeyEvent(c, false));
    }
    return out;
  };
  struct Case {
    std::vector<std::wstring> reads;
    std::string bytes;
  } cases[] = {
      {{L"ls\r\ncd a\r\nco"}, "ls\rcd a\rco"},
      {{L"ls\r", L"\ncd a\r", L"\nco"}, "ls\rcd a\rco"},  // reads end inside CR LF
      {{L"\x1b[200~ls\r\ncd a\r\nco\x1b[201~"}, "\x1b[200~ls\rcd a\rco\x1b[201~"},
      {{L"ls\ncd a\nco"}, "ls\ncd a\nco"},  // a lone LF is an Enter of its own
  };
  for (const Case& c : cases) {
    WindowsInputDecoder decoder;
    std::string bytes;
    for (const std::wstring& read : c.reads) {
      const std::vector<INPUT_RECORD> records = events(read);
      decoder.Feed(records.data(), records.size(), bytes);
    }
    EXPECT_EQ(bytes, c.bytes);

    auto term = std::make_unique<vorn::testing::FakeTerminal>();
    term->Type(bytes);
    LineEditor editor(std::move(term), EditorOptions{false});
    const Completer none = [](const InputDocument&) { return SuggestionList(); };
    EXPECT_EQ(editor.ReadLine("> ", none).line, "ls");
    EXPECT_EQ(editor.ReadLine("> ", none).line, "cd a");
    const ReadResult last = editor.ReadLine("> ", none);
    EXPECT_TRUE(last.eof);  // "co" waits to be finished when input ends
  }
}

}  // namespace
}  // namespace vorn::console
