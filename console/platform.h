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

// Asks for a larger buffer in the pipe standard output writes into, when it
// is one: a reader that is woken for every 64 KiB passes bytes at a third
// of the speed it does for every 1 MiB. Nothing changes in what is written;
// where the system refuses (or there is no pipe) it stays as it was.
void WidenOutputPipe();

// A descriptor reading the file at path (UTF-8), or -1 with errno set.
int OpenForReading(const std::string& path);
void CloseDescriptor(int fd);
// How a file of the program's own (the history file) is opened: for
// reading, for appending, or emptied for writing afresh. Writing creates
// the file owner-only when missing (0600; on Windows the user's default
// access).
enum class OpenFor { kReading, kAppending, kReplacing };
// What OpenRegularFile gives for a path that names something other than a
// regular file (a FIFO, a device, a folder): refused without waiting on it,
// reading it or writing it.
constexpr int kNotRegularFile = -2;
// A descriptor for the regular file at path, kNotRegularFile, or -1 with
// errno set.
int OpenRegularFile(const std::string& path, OpenFor how);
// Reads the last max_bytes of the regular file fd (all of it when smaller)
// into out; `cut` says whether bytes before them were left unread. False on
// a read error.
bool ReadTail(int fd, size_t max_bytes, std::string& out, bool& cut);
// Writes all of text to fd (a C library descriptor, as OpenRegularFile
// gives); false when it could not. On POSIX through WriteAll; on Windows
// through the C library, which alone keeps O_APPEND.
bool WriteDescriptor(int fd, std::string_view text);

// A pager: the command line run by the system's shell, reading what is
// written to the stream returned (null when it could not start). While it
// runs, a write to it after it quit fails rather than ending this process.
std::FILE* StartPager(const std::string& command);
// Closes the stream and waits for the pager to end.
// Waits for the pager to end: its exit status (0 when it ran and quit as
// asked), -1 when it was ended by a signal or cannot be told.
int FinishPager(std::FILE* pager);
// Whether an executable of that name is in a folder of PATH.
bool OnPath(const std::string& name);

bool StdoutIsConsole();
bool StderrIsConsole();
bool StdinIsTerminal();

}  // namespace vorn::console::platform
