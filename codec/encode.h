// The writing side of the typed value codec: a tag byte and the payload laid
// out as the decoder reads it. Every writer of database files (the demo
// database, test fixtures, fuzz seeds, benchmark files, the live test
// writer) encodes through these, so one layout serves reader and writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/typed_bucket.h"

namespace vorn::codec {

// Seconds from 0001-01-01T00:00:00 UTC, where datetimes count from, to the
// Unix epoch.
inline constexpr int64_t unixEpochFromYearOne = 62135596800;
// The zone field of a datetime in UTC (an offset of exactly -60 seconds).
inline constexpr int16_t datetimeUtcMinutes = -1;

// The fields of a datetime payload as stored (see the layout in
// typed_bucket.h). Nothing is checked, so that broken values can be made
// too: a version other than 1 or 2, nanoseconds beyond a second.
struct DatetimeFields {
  uint8_t version = 1;
  int64_t seconds = 0;  // since 0001-01-01T00:00:00 UTC
  uint32_t nanos = 0;
  int16_t zoneMinutes = datetimeUtcMinutes;
  uint8_t zoneSeconds = 0;  // written for version 2 only
};

// Any tag with any payload.
std::string EncodeTagged(FieldType tag, std::string_view payload);

std::string EncodeBool(bool v);
std::string EncodeInt32(int32_t v);
std::string EncodeInt64(int64_t v);
std::string EncodeFloat64(double v);
std::string EncodeString(std::string_view v);
std::string EncodeDatetime(const DatetimeFields& t);
// A datetime at a Unix time, its nanoseconds and a zone offset in minutes
// (datetimeUtcMinutes: UTC), in layout version 1.
std::string EncodeUnixTime(int64_t unixSeconds, uint32_t nanos, int16_t zoneMinutes);
std::string EncodeNil();

}  // namespace vorn::codec
