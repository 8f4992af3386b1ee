// The few operating-system services the console layer needs, one source file
// per platform (console_posix.cc here; a Windows source sits beside it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace vorn::console::platform {

enum class Stream { kOut, kErr };

// What the system writes through: a descriptor, or a Windows HANDLE.
#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

// Writes all of text, retrying short and interrupted writes; false when the
// descriptor refuses the data (the standard streams ignore that: there is
// nowhere left to report it). The one write loop of the console layer: the
// standard streams and the terminal backends write through it, and on
// POSIX the history file too.
bool WriteAll(NativeHandle h, std::string_view text);
void WriteAll(Stream stream, std::string_view text);

// The current local time, broken down, and its offset east of UTC.
struct LocalTime {
  std::tm tm{};
  int64_t utc_offset_seconds = 0;
};
LocalTime NowLocal();

// Puts the null device on every standard stream that is closed at start, so
// that no file opened later takes its place: a database opened as standard
// input would be read as commands. Call before anything else is opened.
void ReopenClosedStandardStreams();

// A descriptor reading the file at path (UTF-8), or -1 with errno set.
int OpenForReading(const std::string& path);
void CloseDescriptor(int fd);
// A descriptor writing the file at path, created owner-only when missing
// (0600; on Windows the user's default access), or -1. Append: writes go to
// the end; otherwise the file is emptied first.
int OpenForWriting(const std::string& path, bool append);
// Reads all that is left of fd into out; false on a read error.
bool ReadRest(int fd, std::string& out);
// Writes all of text to fd (a C library descriptor, as OpenForWriting
// gives); false when it could not. On POSIX through WriteAll; on Windows
// through the C library, which alone keeps O_APPEND.
bool WriteDescriptor(int fd, std::string_view text);

// A pager: the command line run by the system's shell, reading what is
// written to the stream returned (null when it could not start). While it
// runs, a write to it after it quit fails rather than ending this process.
std::FILE* StartPager(const std::string& command);
// Closes the stream and waits for the pager to end.
void FinishPager(std::FILE* pager);
// Whether an executable of that name is in a folder of PATH.
bool OnPath(const std::string& name);

bool StdoutIsConsole();
bool StderrIsConsole();
bool StdinIsTerminal();

}  // namespace vorn::console::platform
