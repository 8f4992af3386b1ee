#include "console/output.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "console/display_text.h"
#include "console/pager.h"
#include "console/platform.h"
#include "base/hex.h"
#include "base/utf8.h"

namespace vorn::console {

namespace {

std::mutex g_mu;                         // serialises writes and the capture chain
Capture* g_sink = nullptr;               // innermost active capture, if any
OutputGuard* g_guard = nullptr;          // the line editor, while it edits a line
OutputDiversion* g_diversion = nullptr;  // a pager, while a command's output is paged
std::string g_errorOrigin;               // written before "Error: "; shell thread only
std::atomic<bool> g_quiet{false};
bool g_midLine = false;  // the terminal's cursor stands after text of its row

// Raw mode turns off the terminal's own line-end translation.
std::string ForRawTerminal(std::string_view text) {
  // The text "a\nb" comes out as "a\r\nb\r\n"; an existing "\r\n" is left alone, and empty text
  // still yields one line end.
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  if (out.empty() || out.back() != '\n') out.append("\r\n");
  return out;
}

// Whether the cursor stands after text of its row once text is written,
// given whether it did before: a line end or carriage return starts a row,
// a cursor-home sequence goes to the first, other escape sequences leave
// the column as it is, and any other byte is text.
bool MidLineAfter(std::string_view text, bool before) {
  bool mid = before;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      mid = false;
    } else if (c != '\x1b') {
      mid = true;
    } else if (i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
      if (end < text.size() && text[end] == 'H') mid = false;
      i = end;
    } else {
      ++i;  // ESC and the one byte of a short sequence
    }
  }
  return mid;
}

bool IsTerminal(platform::Stream stream) {
  return stream == platform::Stream::kOut ? OutIsTerminal() : ErrIsTerminal();
}

// "2026/12/15 21:13:00 " in local time.
std::string LogPrefix() {
  const std::tm tm = platform::NowLocal().tm;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Local time to the second in RFC 3339 form, zone as Z or +hh:mm / -hh:mm.
std::string Rfc3339Now() {
  const platform::LocalTime lt = platform::NowLocal();
  const std::tm& tm = lt.tm;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<size_t>(n));
  int64_t off = lt.utc_offset_seconds;
  if (off == 0) return out + "Z";
  // The sign is taken before the divisions so that they work on a positive number: -12600 gives
  // "-", then 3 hours and 210 % 60 = 30 minutes, so "-03:30".
  out += off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(off / 3600),
                static_cast<long long>(off / 60 % 60));
  return out + buf;
}

bool IsBareLogChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
}

void AppendHexEscape(std::string& out, char kind, uint32_t v, int digits) {
  out += '\\';
  out += kind;
  AppendHexDigits(out, v, digits);
}

// Escapes one byte that is not part of a multi-byte sequence.
void AppendEscapedByte(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (c < 0x20 || c >= 0x7F) {
    AppendHexEscape(out, 'x', c, 2);  // control byte, DEL or a stray non-UTF-8 byte
  } else {
    out += static_cast<char>(c);
  }
}

}  // namespace

struct CaptureAccess {
  static void Emit(platform::Stream stream, std::string_view text) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_sink == nullptr) {
      if (g_diversion != nullptr && IsTerminal(stream)) {
        g_diversion->Take(text);
        return;
      }
      if (g_guard != nullptr && IsTerminal(stream)) {
        g_guard->BeforeOutput();
        platform::WriteAll(stream, ForRawTerminal(text));
        g_guard->AfterOutput();
        return;
      }
      platform::WriteAll(stream, text);
      if (IsTerminal(stream)) g_midLine = MidLineAfter(text, g_midLine);
      return;
    }
    const bool out = stream == platform::Stream::kOut;
    if (out && g_sink->out_.size() >= g_sink->quitAfter_) {
      StopOutput();
      return;
    }
    (out ? g_sink->out_ : g_sink->err_).append(text);
    g_sink->interleaved_.append(out ? "1:" : "2:");
    g_sink->interleaved_.append(text);
  }
  static bool TakeMidLine() {
    std::lock_guard<std::mutex> lock(g_mu);
    return std::exchange(g_midLine, false);
  }
  static void SetGuard(OutputGuard* guard) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_guard = guard;
  }
  static void SetDiversion(OutputDiversion* d) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_diversion = d;
  }
  static void Push(Capture* c) {
    std::lock_guard<std::mutex> lock(g_mu);
    c->previous_ = g_sink;
    g_sink = c;
  }
  static void Pop(Capture* c) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_sink == c) g_sink = c->previous_;
  }
};

bool OutIsTerminal() {
  static const bool is = platform::StdoutIsConsole();
  return is;
}
bool ErrIsTerminal() {
  static const bool is = platform::StderrIsConsole();
  return is;
}

void SetOutputGuard(OutputGuard* guard) { CaptureAccess::SetGuard(guard); }
bool TakeOutputMidLine() { return CaptureAccess::TakeMidLine(); }
void SetOutputDiversion(OutputDiversion* diversion) { CaptureAccess::SetDiversion(diversion); }

void Out(std::string_view text) { CaptureAccess::Emit(platform::Stream::kOut, text); }
void Err(std::string_view text) { CaptureAccess::Emit(platform::Stream::kErr, text); }

namespace {

// One log line, whatever -q says.
void WriteLogLine(std::string_view text) {
  std::string line = LogPrefix();
  // File names and other outside texts reach log and error lines: on a
  // terminal what it would act on (an OSC sequence in a path) is shown
  // with visible escapes, as keys are. Texts already made safe pass as
  // they are.
  if (ErrIsTerminal() && HasControlCharacters(text, true)) {
    line += TerminalSafe(text, true);
  } else {
    line.append(text);
  }
  if (line.back() != '\n') line += '\n';
  Err(line);  // one write, so the prefix and the text never come apart
}

}  // namespace

void SetQuiet(bool quiet) { g_quiet.store(quiet, std::memory_order_relaxed); }
bool Quiet() { return g_quiet.load(std::memory_order_relaxed); }

void Log(std::string_view text) {
  if (!Quiet()) WriteLogLine(text);
}

void LogError(std::string_view message) {
  std::string text = g_errorOrigin;
  text += "Error: ";
  text.append(message);
  WriteLogLine(text);
}

void SetErrorOrigin(std::string origin) { g_errorOrigin = std::move(origin); }

std::string QuoteLogValue(std::string_view value) {
  // An empty value counts as bare and comes back empty, without quotes.
  bool bare = true;
  for (unsigned char c : value) bare = bare && IsBareLogChar(c);
  if (bare) return std::string(value);

  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(value.data());
  size_t i = 0;
  while (i < value.size()) {
    const size_t len = utf8::SequenceLength(p + i, value.size() - i);
    // This branch steps one byte even when the length is 0, so the loop cannot stall on malformed
    // input.
    if (len <= 1) {
      AppendEscapedByte(out, p[i]);
      ++i;
      continue;
    }
    const uint32_t cp = utf8::Decode(p + i, len);
    if (cp < 0xA0) {
      AppendHexEscape(out, 'u', cp, 4);  // C1 control characters
    } else {
      out.append(value.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

void LogStructuredError(std::string_view msg) {
  std::string line = "time=";
  line += QuoteLogValue(Rfc3339Now());
  line += " level=error msg=";
  line += QuoteLogValue(msg);
  line += '\n';
  Err(line);
}

// The chain holds this object's address, so a Capture has to stay in place until its destructor
// unlinks it.
Capture::Capture() { CaptureAccess::Push(this); }
Capture::~Capture() { CaptureAccess::Pop(this); }
const std::string& Capture::out() const { return out_; }
const std::string& Capture::err() const { return err_; }
const std::string& Capture::interleaved() const { return interleaved_; }

}  // namespace vorn::console
