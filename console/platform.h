// The few operating-system services the console layer needs, one source file
// per platform (console_posix.cc here; a Windows source sits beside it).
#pragma once

#include <cstdint>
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

// Writes all of text, retrying short and interrupted writes. Gives up
// silently when the descriptor refuses the data: there is nowhere left to
// report that. The one write loop of the console layer: the standard
// streams and the terminal backends all write through it.
void WriteAll(NativeHandle h, std::string_view text);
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

bool StdoutIsConsole();
bool StderrIsConsole();
bool StdinIsTerminal();

}  // namespace vorn::console::platform
