/*
 * Checks console output at two levels: Capture objects collect what Out, Err and the log functions
 * write, while FdRedirect puts a temporary file behind a real descriptor to see the bytes that
 * reach it. The log tests run inside WithZone and build the expected time with ClockText, which
 * does not depend on the zone being tested. Descriptors, TZ and the active capture belong to the
 * whole process, so each helper puts back what it replaced.
 */
#include "console/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vorn::console {
namespace {

TEST(CaptureTest, RecordsBothStreamsAndTheirOrder) {
  Capture cap;
  Err("\n");
  Out("table\n");
  Err("tail");
  EXPECT_EQ(cap.out(), "table\n");
  EXPECT_EQ(cap.err(), "\ntail");
  // Each write is recorded as its descriptor number, a colon and the text as given, so Err("\n")
  // becomes "2:" and a line end.
  EXPECT_EQ(cap.interleaved(), "2:\n1:table\n2:tail");
}

TEST(CaptureTest, NestedCaptureTakesOverAndGivesBack) {
  Capture outer;
  {
    Capture inner;
    Out("a");
    EXPECT_EQ(inner.out(), "a");
  }
  // The inner capture has ended, so this goes to the outer one, which must not have seen the "a".
  Out("b");
  EXPECT_EQ(outer.out(), "b");
}

// Redirects a descriptor to a temporary file for the life of the object.
class FdRedirect {
 public:
  explicit FdRedirect(int fd) : fd_(fd) {
    char path[] = "/tmp/vorn_console_XXXXXX";
    file_ = mkstemp(path);
    // The file has no name from here on but lives as long as a descriptor refers to it, so nothing
    // remains in /tmp.
    unlink(path);
    saved_ = dup(fd_);
    dup2(file_, fd_);
  }
  ~FdRedirect() { Restore(); }
  // May be called early and again by the destructor; saved_ at -1 marks that the descriptor is
  // already back.
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  std::string Contents() {
    std::string s;
    char buf[65536];
    ssize_t n;
    off_t off = 0;
    // file_ and fd_ share one file offset after dup2, and writing has moved it to the end. pread
    // takes its own offset, so it reads from the start and leaves the writing position alone.
    while ((n = pread(file_, buf, sizeof buf, off)) > 0) {
      s.append(buf, static_cast<size_t>(n));
      off += n;
    }
    return s;
  }

 private:
  int fd_, file_, saved_;
};

TEST(OutputTest, WritesStraightToTheDescriptors) {
  const std::string big(3 << 20, 'x');  // several MB: many write calls
  FdRedirect out(1), err(2);
  Out("first ");
  Err("E");
  Out(big);
  // The explicit length keeps the leading zero byte, at which a C string would end.
  Out(std::string_view("\0end", 4));
  // Nothing is buffered: the file already holds everything.
  const std::string got_out = out.Contents();
  const std::string got_err = err.Contents();
  // The descriptors go back before the checks, because a failure message printed while they are
  // redirected would vanish into the temporary file.
  out.Restore();
  err.Restore();
  EXPECT_EQ(got_out, "first " + big + std::string("\0end", 4));
  EXPECT_EQ(got_err, "E");
}

// Runs body with TZ set to tz, restoring the previous zone afterwards.
template <typename F>
void WithZone(const char* tz, F body) {
  const char* old = getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned. Afterwards old only
  // tells whether TZ was set at all.
  std::string saved = old ? old : "";
  setenv("TZ", tz, 1);
  tzset();
  // A failed ASSERT in a lambda returns from the lambda only, so the zone is still restored.
  body();
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// The local clock text for t, shifted east by offset seconds.
std::string ClockText(time_t t, int offset, const char* fmt) {
  // Shifting the time and formatting it as UTC avoids localtime: t = 0 with offset 19800 gives
  // 05:30:00. The format must take six integers, from year to second.
  t += offset;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

TEST(LogTest, PrefixIsLocalTimeAndLineEndIsAddedOnce) {
  WithZone("XYZ-05:30", [] {  // POSIX sign: 5:30 east of UTC
    Capture cap;
    const time_t before = time(nullptr);
    Log("opening db file: a.db");
    Log("second\n");
    const time_t after = time(nullptr);
    const std::string fmt = "%04d/%02d/%02d %02d:%02d:%02d ";
    const std::string tail1 = "opening db file: a.db\n";
    const std::string tail2 = "second\n";
    const std::string& e = cap.err();
    // Each line has a 20-byte prefix, and the total fits only if "second\n" did not get another
    // line end.
    ASSERT_EQ(e.size(), 2 * 20 + tail1.size() + tail2.size()) << e;
    const std::string p1 = e.substr(0, 20);
    // The clock may tick between the reading and the log call, so either second is accepted; 19800
    // is 5.5 hours in seconds.
    EXPECT_TRUE(p1 == ClockText(before, 19800, fmt.c_str()) ||
                p1 == ClockText(after, 19800, fmt.c_str()))
        << p1;
    EXPECT_EQ(e.substr(20, tail1.size()), tail1);
    EXPECT_EQ(e.substr(40 + tail1.size()), tail2);
    EXPECT_EQ(cap.out(), "");
  });
}

TEST(LogStructuredErrorTest, LineFormInLocalTime) {
  const std::string msg = "failed to convert time for string to time.Time";
  WithZone("XYZ+01:30", [&] {  // 1:30 west of UTC
    Capture cap;
    const time_t before = time(nullptr);
    LogStructuredError(msg);
    const time_t after = time(nullptr);
    const char* fmt = "time=\"%04d-%02d-%02dT%02d:%02d:%02d-01:30\"";
    const std::string tail = " level=error msg=\"" + msg + "\"\n";
    EXPECT_TRUE(cap.err() == ClockText(before, -5400, fmt) + tail ||
                cap.err() == ClockText(after, -5400, fmt) + tail)
        << cap.err();
  });
  WithZone("UTC0", [&] {
    Capture cap;
    LogStructuredError(msg);
    const std::string tail = "Z\" level=error msg=\"" + msg + "\"\n";
    // The 6 bytes of time=" and the 19 of date and time make 25; UTC then shows as Z instead of a
    // numeric offset.
    ASSERT_EQ(cap.err().size(), 25 + tail.size()) << cap.err();
    EXPECT_EQ(cap.err().substr(0, 6), "time=\"");
    EXPECT_EQ(cap.err().substr(25), tail);
  });
}

TEST(QuoteLogValueTest, QuotesExactlyWhenNeeded) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"error", "error"},
      {"a-b.c_d/e@f^g+h09AZ", "a-b.c_d/e@f^g+h09AZ"},
      {"", ""},
      {"a b", "\"a b\""},
      {"12:00", "\"12:00\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"l1\nl2\tx\r", R"("l1\nl2\tx\r")"},
      {std::string("nul\0", 4), R"("nul\x00")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", R"("bad\xff")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},  // overlong '/' is two stray bytes
      {"\xc2\x85", R"("\u0085")"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteLogValue(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vorn::console
