// Typed value codec: a stored value is one tag byte followed by its payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/byte_view.h"

namespace vorn::codec {

using FieldType = uint8_t;
inline constexpr FieldType TypeBool = 1;
inline constexpr FieldType TypeInt32 = 2;
inline constexpr FieldType TypeInt64 = 3;
inline constexpr FieldType TypeFloat64 = 4;
inline constexpr FieldType TypeString = 5;
inline constexpr FieldType TypeTime = 6;
inline constexpr FieldType TypeNil = 7;

// A decoded point in time: seconds since 0001-01-01T00:00:00 UTC, the
// nanoseconds within the second, and either UTC or a zone offset in seconds.
struct Datetime {
  int64_t seconds = 0;
  int32_t nanos = 0;
  bool utc = true;
  int32_t offset_seconds = 0;
};

std::optional<std::string> FieldToString(FieldType field_type, ByteView value);
std::optional<double> FieldToFloat64(FieldType field_type, ByteView value);
std::optional<int64_t> FieldToInt64(FieldType field_type, ByteView value);
// An absent buf yields nothing silently; a rejected one (empty, a version
// other than 1 or 2, a length that does not fit the version, nanoseconds
// outside 0..999999999) writes the error line.
std::optional<Datetime> BytesToDatetime(ByteView buf, std::string_view name);

std::optional<bool> BytesToBool(ByteView value);
std::optional<int32_t> BytesToInt32(ByteView value);
std::optional<int64_t> BytesToInt64(ByteView value);
std::optional<double> BytesToFloat64(ByteView value);
// A copy of the bytes; an absent view (no value at all) yields nothing.
std::optional<std::string> BytesToString(ByteView value);

// Text forms used by FieldToString, exposed for tests and reuse.
std::string FormatFloat64(double v);
// Empty optional when the year in the value's own zone is outside 0..9999.
std::optional<std::string> FormatDatetime(const Datetime& t);

}  // namespace vorn::codec
