// Windows side of the console: writes through the standard handles, local
// time, the console test, and the start-up console settings.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/windows_text.h"
#include "console/platform.h"

namespace vorn::console::platform {
namespace {

// Cygwin and MSYS terminals (mintty) hand the program a named pipe rather
// than a console; their pipe names follow these patterns.
constexpr const wchar_t* kPtyPipePatterns[] = {L"\\cygwin-*-pty*", L"\\msys-*-pty*"};

// '*' matches any run of characters, everything else itself.
bool GlobMatch(std::wstring_view pattern, std::wstring_view text) {
  size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool IsPtyPipe(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_PIPE) return false;
  // FILE_NAME_INFO is a length followed by the name (not terminated).
  alignas(FILE_NAME_INFO) unsigned char buf[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buf);
  if (!::GetFileInformationByHandleEx(h, FileNameInfo, info, sizeof buf)) return false;
  const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
  for (const wchar_t* pattern : kPtyPipePatterns) {
    if (GlobMatch(pattern, name)) return true;
  }
  return false;
}

bool IsConsoleOrPty(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(h, &mode) || IsPtyPipe(h);
}

// Runs before main: escape sequences (colours, clear) are interpreted by the
// console (mode 7: processed output, wrap at end of line, virtual-terminal
// processing) and UTF-8 output shows as text. Both calls fail harmlessly
// when standard output is no console. Standard input is read in binary mode
// so that piped commands reach the shell byte for byte.
struct StartUp {
  StartUp() {
    ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), 7);
    ::SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdin), _O_BINARY);
  }
} g_start_up;

}  // namespace

bool WriteAll(NativeHandle h, std::string_view text) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  while (!text.empty()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 20));
    if (!::WriteFile(h, text.data(), want, &n, nullptr) || n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

void WriteAll(Stream stream, std::string_view text) {
  (void)WriteAll(::GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                 text);
}

LocalTime NowLocal() {
  LocalTime lt;
  const std::time_t now = std::time(nullptr);
  ::localtime_s(&lt.tm, &now);
  std::tm utc{};
  ::gmtime_s(&utc, &now);
  // The offset is local minus UTC, both read as if they were local times
  // (mktime normalises; the daylight flag of the local reading carries over).
  utc.tm_isdst = lt.tm.tm_isdst;
  std::tm local = lt.tm;
  lt.utc_offset_seconds = static_cast<int64_t>(std::mktime(&local) - std::mktime(&utc));
  return lt;
}

// A pipe's buffer is chosen by whoever made it.
void WidenOutputPipe() {}

void ReopenClosedStandardStreams() {
  struct StdStream {
    DWORD which;
    int fd;
    FILE* stream;
    bool input;
  };
  const StdStream streams[] = {{STD_INPUT_HANDLE, 0, stdin, true},
                               {STD_OUTPUT_HANDLE, 1, stdout, false},
                               {STD_ERROR_HANDLE, 2, stderr, false}};
  for (const StdStream& s : streams) {
    HANDLE h = ::GetStdHandle(s.which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
      HANDLE nul =
          ::CreateFileW(L"NUL", s.input ? GENERIC_READ : GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      if (nul != INVALID_HANDLE_VALUE) ::SetStdHandle(s.which, nul);
    }
    // The C runtime keeps descriptors of its own: one with no handle behind
    // it is reopened too, in the mode the shell reads and writes it.
    if (_get_osfhandle(s.fd) < 0) {
      FILE* reopened = nullptr;
      (void)::freopen_s(&reopened, "NUL", s.input ? "rb" : "wb", s.stream);
    }
  }
}

int OpenForReading(const std::string& path) {
  return ::_wopen(windows::Utf8ToWide(path).c_str(), _O_RDONLY | _O_BINARY);
}

void CloseDescriptor(int fd) { ::_close(fd); }

int OpenRegularFile(const std::string& path, OpenFor how) {
  const std::wstring wide = windows::Utf8ToWide(path);
  struct _stat64 before {};
  if (::_wstat64(wide.c_str(), &before) == 0 && (before.st_mode & _S_IFMT) != _S_IFREG)
    return kNotRegularFile;
  // No mode bits beyond read and write: a new file takes the folder's
  // default access for the user.
  int flags = _O_BINARY | _O_NOINHERIT;
  if (how == OpenFor::kReading) flags |= _O_RDONLY;
  if (how == OpenFor::kAppending) flags |= _O_WRONLY | _O_CREAT | _O_APPEND;
  if (how == OpenFor::kReplacing) flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
  const int fd = ::_wopen(wide.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) return -1;
  struct _stat64 opened {};
  if (::_fstat64(fd, &opened) != 0 || (opened.st_mode & _S_IFMT) != _S_IFREG) {
    ::_close(fd);
    return kNotRegularFile;
  }
  return fd;
}

bool ReadTail(int fd, size_t max_bytes, std::string& out, bool& cut) {
  struct _stat64 st {};
  if (::_fstat64(fd, &st) != 0) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  cut = size > max_bytes;
  if (cut && ::_lseeki64(fd, static_cast<__int64>(size - max_bytes), SEEK_SET) < 0) return false;
  char buf[65536];
  while (out.size() < max_bytes) {
    const unsigned want = static_cast<unsigned>(std::min(sizeof buf, max_bytes - out.size()));
    const int n = ::_read(fd, buf, want);
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Through the C library, not the handle: only _write keeps a descriptor
// opened with O_APPEND at the end of the file on every write.
bool WriteDescriptor(int fd, std::string_view text) {
  while (!text.empty()) {
    const unsigned want = static_cast<unsigned>(std::min<size_t>(text.size(), 1u << 20));
    const int n = ::_write(fd, text.data(), want);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::FILE* StartPager(const std::string& command) {
  return ::_wpopen(windows::Utf8ToWide(command).c_str(), L"wb");
}

int FinishPager(std::FILE* pager) { return ::_pclose(pager); }

// No pager is looked for on Windows: the built-in one serves unless the
// user names one.
bool OnPath(const std::string&) { return false; }

bool StdoutIsConsole() { return IsConsoleOrPty(STD_OUTPUT_HANDLE); }
bool StderrIsConsole() { return IsConsoleOrPty(STD_ERROR_HANDLE); }
bool StdinIsTerminal() { return IsConsoleOrPty(STD_INPUT_HANDLE); }

}  // namespace vorn::console::platform
