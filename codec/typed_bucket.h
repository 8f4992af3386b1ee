// Typed value codec: a stored value is one tag byte followed by its payload.
// The codec prints nothing: what it cannot decode it hands back to the
// caller, who decides whether and how to report it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// The tags defined so far run from TypeFirst to TypeLast without a gap.
inline constexpr FieldType TypeFirst = TypeBool;
inline constexpr FieldType TypeLast = TypeNil;

// What each tag is called: the label of a listing's type column, and the
// "type" the machine formats give its value. A tag outside the defined
// range is "unknown" in a listing and "raw" (its bytes) in machine output.
struct TagNames {
  std::string_view label;
  std::string_view type;
};
inline constexpr TagNames tagNames[TypeLast + 1] = {
    {"unknown", "raw"},     {"bool", "bool"},     {"int32", "int32"},        {"int64", "int64"},
    {"float64", "float64"}, {"string", "string"}, {"date.Time", "datetime"}, {"nil", "nil"},
};
inline constexpr TagNames NamesOfTag(FieldType tag) {
  return tag >= TypeFirst && tag <= TypeLast ? tagNames[tag] : tagNames[0];
}

// A decoded point in time: seconds since 0001-01-01T00:00:00 UTC, the
// nanoseconds within the second, and either UTC or a zone offset in seconds.
struct Datetime {
  int64_t seconds = 0;
  int32_t nanos = 0;
  bool utc = true;
  int32_t offset_seconds = 0;
};

// A payload that breaks its layout (so far only a datetime's can), handed
// back for the caller to report. message: "failed to convert time for
// <name> to time.Time".
struct Undecodable {
  std::string message;
};

// The text form of a payload; none when the tag has none or the payload does
// not fit it. A rejected datetime also fills *undecodable, when given.
std::optional<std::string> FieldToString(FieldType field_type, ByteView value,
                                         std::optional<Undecodable>* undecodable = nullptr);
std::optional<double> FieldToFloat64(FieldType field_type, ByteView value);
std::optional<int64_t> FieldToInt64(FieldType field_type, ByteView value);

// The datetime payload, big-endian throughout:
//
//   offset  size  field    meaning
//   0       1     version  1 or 2
//   1       8     seconds  since 0001-01-01T00:00:00 UTC, signed
//   9       4     nanos    within the second, 0..999999999
//   13      2     minutes  zone offset east of UTC, signed
//   15      1     seconds  version 2 only: added to the zone offset
//
// A zone offset of exactly -60 seconds is no offset but the mark for UTC.
inline constexpr size_t datetimeVersionOffset = 0;
inline constexpr size_t datetimeSecondsOffset = 1;
inline constexpr size_t datetimeNanosOffset = 9;
inline constexpr size_t datetimeZoneMinutesOffset = 13;
inline constexpr size_t datetimeZoneSecondsOffset = 15;
inline constexpr size_t datetimeV1Size = 15;
inline constexpr size_t datetimeV2Size = 16;

// An absent buf yields nothing; a rejected one (empty, a version other than
// 1 or 2, a length that does not fit the version, nanoseconds outside
// 0..999999999) yields nothing and fills *undecodable, when given, naming
// the field as `name`.
std::optional<Datetime> BytesToDatetime(ByteView buf, std::string_view name,
                                        std::optional<Undecodable>* undecodable = nullptr);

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
