#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codec/typed_bucket.h"

namespace vorn::codec {
namespace {

using Bytes = std::vector<uint8_t>;

// Both constants count from the same origin, so their difference, 1614834367, is the Unix time of
// 2021-03-04T05:06:07.
constexpr int64_t k20210304T050607 = 63750431167;  // seconds since 0001-01-01
constexpr int64_t kUnixEpoch = 62135596800;

// Builds the datetime payload: version, seconds, nanoseconds, zone minutes
// (big-endian) and, for version 2, zone seconds.
Bytes Payload(uint8_t version, int64_t seconds, int32_t nanos, int16_t zone_minutes,
              uint8_t zone_seconds = 0) {
  Bytes b{version};
  // The cast to unsigned keeps the two's complement bits of negative seconds, and shifting by 56
  // down to 0 puts the highest byte first.
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(uint64_t(seconds) >> (8 * i)));
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(uint32_t(nanos) >> (8 * i)));
  b.push_back(static_cast<uint8_t>(uint16_t(zone_minutes) >> 8));
  b.push_back(static_cast<uint8_t>(uint16_t(zone_minutes)));
  // Version 1 comes to 1 + 8 + 4 + 2 = 15 bytes and version 2 to 16.
  if (version == 2) b.push_back(zone_seconds);
  return b;
}

// An empty vector may have a null data pointer, so a static byte lends the zero-length view an
// address; an empty payload must be rejected with a message, unlike ByteView::Absent(). The view
// does not own its bytes, so a temporary passed here may be used only within the same full
// expression.
ByteView ViewOf(const Bytes& b) {
  static const uint8_t kEmpty = 0;
  return b.empty() ? ByteView(&kEmpty, 0) : ByteView(b.data(), b.size());
}

struct TextCase {
  const char* name;
  Bytes payload;
  std::optional<std::string> want;
};

// Decodable payloads: the text (or none, for years outside 0..9999) and
// never an error line.
TEST(DatetimeTextTest, DecodablePayloads) {
  const int64_t s = k20210304T050607;
  const int64_t end_of_9999 = 315537897599;  // 9999-12-31T23:59:59 UTC
  const int64_t i64max = std::numeric_limits<int64_t>::max();
  const int64_t i64min = std::numeric_limits<int64_t>::min();
  const std::vector<TextCase> cases = {
      {"example with +01:00",
       {0x01, 0x00, 0x00, 0x00, 0x0E, 0xD7, 0xD2, 0x61, 0xBF, 0x07, 0x54, 0xD4, 0xC0, 0x00, 0x3C},
       "2021-03-04T06:06:07.123+01:00"},
      {"example in UTC",
       {0x01, 0x00, 0x00, 0x00, 0x0E, 0xD7, 0xD2, 0x61, 0xBF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF},
       "2021-03-04T05:06:07Z"},
      {"zero offset prints Z", Payload(1, s, 0, 0), "2021-03-04T05:06:07Z"},
      {"-90 minutes", Payload(1, s, 0, -90), "2021-03-04T03:36:07-01:30"},
      {"+05:45 crosses midnight", Payload(1, s + 18 * 3600, 0, 345), "2021-03-05T04:51:07+05:45"},
      {"half a second", Payload(1, s, 500000000, -1), "2021-03-04T05:06:07.5Z"},
      {"one nanosecond", Payload(1, s, 1, -1), "2021-03-04T05:06:07.000000001Z"},
      {"all nine digits", Payload(1, s, 999999999, -1), "2021-03-04T05:06:07.999999999Z"},
      {"v2 zone seconds move the clock, not the text", Payload(2, s, 0, 60, 30),
       "2021-03-04T06:06:37+01:00"},
      {"v2 -1 minute and 0 seconds is UTC", Payload(2, s, 0, -1, 0), "2021-03-04T05:06:07Z"},
      {"v2 offset of -30 s is west of UTC", Payload(2, s, 0, -1, 30), "2021-03-04T05:05:37-00:00"},
      {"first second", Payload(1, 0, 0, -1), "0001-01-01T00:00:00Z"},
      {"year 0 through the offset", Payload(1, 0, 0, -60), "0000-12-31T23:00:00-01:00"},
      {"leap day 2000", Payload(1, 63087379200, 0, -1), "2000-02-29T00:00:00Z"},
      {"1900 is no leap year", Payload(1, 59931705600 - 1, 0, -1), "1900-02-28T23:59:59Z"},
      {"unix epoch", Payload(1, kUnixEpoch, 0, -1), "1970-01-01T00:00:00Z"},
      {"last second of 9999", Payload(1, end_of_9999, 0, -1), "9999-12-31T23:59:59Z"},
      {"year 10000 through the offset", Payload(1, end_of_9999, 0, 60), std::nullopt},
      {"year 10000 in UTC", Payload(1, end_of_9999 + 1, 0, -1), std::nullopt},
      {"year -1", Payload(1, -366 * 86400 - 1, 0, -1), std::nullopt},
      {"largest seconds, east offset", Payload(1, i64max, 0, 60), std::nullopt},
      {"smallest seconds, west offset", Payload(1, i64min, 0, -60), std::nullopt},
      {"smallest seconds in UTC", Payload(1, i64min, 0, -1), std::nullopt},
      {"smallest seconds, east offset", Payload(1, i64min, 0, 1), std::nullopt},
      {"largest offset", Payload(2, s, 0, 32767, 255), "2021-03-26T23:17:22+546:11"},
  };
  for (const auto& c : cases) {
    std::optional<Undecodable> undecodable;
    EXPECT_EQ(FieldToString(TypeTime, ViewOf(c.payload), &undecodable), c.want) << c.name;
    EXPECT_FALSE(undecodable) << c.name;  // out of range is no layout fault
  }
}

// The instant is kept apart from the zone: UTC is a mark, not offset 0.
TEST(BytesToDatetimeTest, DecodesFields) {
  auto t = BytesToDatetime(ViewOf(Payload(2, -5, 42, 60, 7)), "x");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->seconds, -5);
  EXPECT_EQ(t->nanos, 42);
  EXPECT_FALSE(t->utc);
  // 60 zone minutes and 7 zone seconds add up to 60 * 60 + 7 = 3607.
  EXPECT_EQ(t->offset_seconds, 3607);

  auto u = BytesToDatetime(ViewOf(Payload(1, 9, 0, -1)), "x");
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(u->utc);
  EXPECT_EQ(u->offset_seconds, 0);
}

// The codec writes nothing; it hands the message back (the shell logs it,
// tests/shell/loop_test.cc).
TEST(BytesToDatetimeTest, RejectedPayloadsAreHandedBack) {
  const int64_t s = k20210304T050607;
  // The length must fit the version exactly: one byte too many spoils version 1, one too few
  // spoils version 2.
  Bytes v1_as_16 = Payload(1, s, 0, 0);
  v1_as_16.push_back(0);
  Bytes v2_as_15 = Payload(2, s, 0, 0);
  v2_as_15.pop_back();
  Bytes v3 = Payload(1, s, 0, 0);
  v3[0] = 3;
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"version 1 with 16 bytes", v1_as_16},
      {"version 2 with 15 bytes", v2_as_15},
      {"version 3", v3},
      {"version 0", Bytes(15, 0)},
      {"truncated", Bytes{1, 0, 0}},
      {"negative nanoseconds", Payload(1, s, -1, 0)},
      {"a whole second of nanoseconds", Payload(1, s, 1000000000, 0)},
  };
  const std::string msg = "failed to convert time for string to time.Time";
  for (const auto& [name, payload] : cases) {
    std::optional<Undecodable> undecodable;
    EXPECT_EQ(FieldToString(TypeTime, ViewOf(payload), &undecodable), std::nullopt) << name;
    // ASSERT stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(undecodable) << name;
    EXPECT_EQ(undecodable->message, msg) << name;
  }
}

TEST(BytesToDatetimeTest, NameAppearsInMessageAndAbsentBufferIsSilent) {
  std::optional<Undecodable> undecodable;
  EXPECT_EQ(BytesToDatetime(ViewOf({9}), "created_at", &undecodable), std::nullopt);
  ASSERT_TRUE(undecodable);
  EXPECT_EQ(undecodable->message, "failed to convert time for created_at to time.Time");

  // Without the reset the message of the call above would still be there and fail the last check.
  undecodable.reset();
  EXPECT_EQ(BytesToDatetime(ByteView::Absent(), "x", &undecodable), std::nullopt);
  EXPECT_FALSE(undecodable);
}

// The calendar arithmetic against the C library's UTC breakdown over the
// whole representable range, with offsets in both directions.
TEST(DatetimeTextTest, AgreesWithTheCLibraryCalendar) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> secs(2 * 86400, 315537897599 - 2 * 86400);
  std::uniform_int_distribution<int> minutes(-1439, 1439);
  for (int i = 0; i < 5000; ++i) {
    const int64_t s = secs(rng);
    const int zone = minutes(rng);
    const time_t local = static_cast<time_t>(s - kUnixEpoch + (zone == -1 ? 0 : zone * 60));
    std::tm tm{};
#ifdef _WIN32
    // The Windows C library's calendar covers 1970 to 3000 only.
    if (local < 0 || local > time_t{32535215999}) continue;
    ASSERT_EQ(gmtime_s(&tm, &local), 0);
#else
    ASSERT_NE(gmtime_r(&local, &tm), nullptr);
#endif
    char want[64];
    std::snprintf(want, sizeof want, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    auto got = FormatDatetime(Datetime{s, 0, zone == -1, zone == -1 ? 0 : zone * 60});
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->substr(0, 19), want) << s << " " << zone;
  }
}

}  // namespace
}  // namespace vorn::codec
