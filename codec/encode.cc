#include "codec/encode.h"

#include <cstring>

namespace vorn::codec {

namespace {

// Numeric payloads are little-endian, the datetime's fields big-endian.
template <typename U>
void AppendLittle(std::string& out, U v) {
  for (size_t i = 0; i < sizeof(U); ++i) out += static_cast<char>(v >> (8 * i));
}

template <typename U>
void PutBig(char* p, U v) {
  for (size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<char>(v >> (8 * (sizeof(U) - 1 - i)));
}

std::string WithTag(FieldType tag) { return std::string(1, static_cast<char>(tag)); }

}  // namespace

std::string EncodeTagged(FieldType tag, std::string_view payload) {
  std::string out = WithTag(tag);
  out.append(payload);
  return out;
}

std::string EncodeBool(bool v) {
  std::string out = WithTag(TypeBool);
  out += v ? '\x01' : '\x00';
  return out;
}

std::string EncodeInt32(int32_t v) {
  std::string out = WithTag(TypeInt32);
  AppendLittle(out, static_cast<uint32_t>(v));
  return out;
}

std::string EncodeInt64(int64_t v) {
  std::string out = WithTag(TypeInt64);
  AppendLittle(out, static_cast<uint64_t>(v));
  return out;
}

std::string EncodeFloat64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  std::string out = WithTag(TypeFloat64);
  AppendLittle(out, bits);
  return out;
}

std::string EncodeString(std::string_view v) { return EncodeTagged(TypeString, v); }

std::string EncodeDatetime(const DatetimeFields& t) {
  char p[datetimeV2Size] = {};
  p[datetimeVersionOffset] = static_cast<char>(t.version);
  PutBig(p + datetimeSecondsOffset, static_cast<uint64_t>(t.seconds));
  PutBig(p + datetimeNanosOffset, t.nanos);
  PutBig(p + datetimeZoneMinutesOffset, static_cast<uint16_t>(t.zoneMinutes));
  p[datetimeZoneSecondsOffset] = static_cast<char>(t.zoneSeconds);
  const size_t size = t.version == 2 ? datetimeV2Size : datetimeV1Size;
  return EncodeTagged(TypeTime, std::string_view(p, size));
}

std::string EncodeUnixTime(int64_t unixSeconds, uint32_t nanos, int16_t zoneMinutes) {
  DatetimeFields t;
  t.seconds = unixSeconds + unixEpochFromYearOne;
  t.nanos = nanos;
  t.zoneMinutes = zoneMinutes;
  return EncodeDatetime(t);
}

std::string EncodeNil() { return WithTag(TypeNil); }

}  // namespace vorn::codec
